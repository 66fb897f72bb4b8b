#pragma once

#include <cstddef>
#include <string>

namespace qm {

// The focused field's text around the caret as its client reported it, with
// the caret and the selection's other end in UTF-16 code units (as the
// accessibility positions count), whatever unit the client counted in.
struct IBusSurroundingText {
    std::u16string text;
    std::size_t caret = 0;
    std::size_t anchor = 0;

    friend bool operator==(const IBusSurroundingText&, const IBusSurroundingText&) = default;
};

}  // namespace qm
