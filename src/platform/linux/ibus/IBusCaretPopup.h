#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// What the desktop draws just below the caret for the engine: one line of
// text (the capture line) over rows to pick from (its suggestions), one of
// them marked.
struct IBusCaretPopup {
    std::u16string line;
    std::vector<std::u16string> rows;
    std::optional<std::size_t> selectedRow;
};

}  // namespace qm
