#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/linux/ibus/IBusCaretPopup.h"
#include "suggestions/OverlayPanel.h"

namespace qm {

// The inline suggestions on GNOME Wayland, where no window of this program
// can sit at another application's caret: drawn as the input method's popup
// just below the caret, one row per suggestion (its key hint, its title and
// the first line of its detail), the active one marked. It never takes a
// key: the event tap picks, cycles and accepts suggestions as everywhere.
// A click on a row picks nothing (the popup does not report it); the AI
// prompt's card has no place in it (an empty list draws nothing).
//
// Main thread.
class IBusSuggestionPanel final : public OverlayPanel {
public:
    // What to draw at the caret; nothing hides the popup.
    using PopupSink = std::function<void(std::optional<IBusCaretPopup>)>;

    // The most user-perceived characters of a detail line a row shows.
    static constexpr std::size_t maxDetailCharacters = 60;

    explicit IBusSuggestionPanel(PopupSink popup);

    void setSuggestions(std::vector<SuggestionModel> suggestions, int activeIndex,
                        SelectionHandler selectionHandler) override;
    void show(const Rect& caret) override;
    void hide() override;

    // The popup the suggestions make.
    static IBusCaretPopup popupFor(const std::vector<SuggestionModel>& suggestions, int activeIndex);

private:
    PopupSink popup_;
    std::vector<SuggestionModel> suggestions_;
    int activeIndex_ = 0;
    bool shown_ = false;
};

}  // namespace qm
