#pragma once

#include <cstddef>
#include <string_view>

namespace qm::test {

// How many times `part` stands in `text`, overlapping ones too: a line the
// program logged or a suggestion it showed, counted where it must appear once.
inline std::size_t occurrences(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace qm::test
