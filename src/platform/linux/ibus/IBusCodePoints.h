#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace qm {

// How many code points UTF-16 text holds: what IBus counts its deletions
// around the caret in.
inline std::size_t ibusCodePoints(std::u16string_view text)
{
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char16_t unit) { return unit < 0xDC00 || unit > 0xDFFF; }));
}

}  // namespace qm
