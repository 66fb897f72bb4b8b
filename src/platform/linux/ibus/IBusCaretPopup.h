#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// What the desktop draws just below the caret for the engine: one line of
// text (the capture line) over rows to pick from (its suggestions), one of
// them marked. Each row may have a label of its own beside it (the key that
// picks it); without, the desktop numbers the rows itself.
struct IBusCaretPopup {
    std::u16string line;
    std::vector<std::u16string> rows;
    std::optional<std::size_t> selectedRow;
    std::vector<std::u16string> labels;
    // What a desktop that draws no popup shows in the field instead, one
    // line; empty: the line (or, without one, the marked row).
    std::u16string inField;

    friend bool operator==(const IBusCaretPopup&, const IBusCaretPopup&) = default;
};

}  // namespace qm
