#pragma once

#include <cstddef>

#include "platform/linux/ibus/IBusCaretPopup.h"
#include "suggestions/AIPromptCard.h"

namespace qm {

// The AI prompt's card as the input method's popup at the caret: the prompt
// line (the service, then the instruction with "▁" where the next key goes,
// or the placeholder), over rows: the selected text it works on, the quick
// actions with the selected one in brackets, the answer as it streams in
// (or the error), and the hint of what Return and Esc do now. The rows are
// not picked: none is marked, and their labels are blank. Where the desktop
// draws no popup (the field's preedit is all), the field shows the prompt
// line until the answer comes, then the answer on one line, with what Return
// does once it is complete.
class IBusAICardPopup {
public:
    IBusAICardPopup() = delete;

    // The most user-perceived characters of one row of the answer; longer
    // lines wrap at a space where there is one.
    static constexpr std::size_t answerWidth = 64;
    // The most rows of answer shown: a longer answer shows its end, after "…".
    static constexpr std::size_t answerRows = 8;

    static IBusCaretPopup make(const AIPromptCard& card);
};

}  // namespace qm
