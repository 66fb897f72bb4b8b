#include "app/linux/gnome/IBusSuggestionPanel.h"

#include <utility>

#include "base/Text.h"

namespace qm {

namespace {

std::string detailLine(const std::string& body)
{
    const std::string line = text::trimmed(body.substr(0, body.find('\n')));
    if (text::graphemeCount(line) <= IBusSuggestionPanel::maxDetailCharacters) {
        return line;
    }
    return text::truncateGraphemes(line, IBusSuggestionPanel::maxDetailCharacters) + "\u2026";
}

}  // namespace

IBusSuggestionPanel::IBusSuggestionPanel(PopupSink popup) : popup_(std::move(popup)) {}

void IBusSuggestionPanel::setSuggestions(std::vector<SuggestionModel> suggestions, int activeIndex,
                                         SelectionHandler)
{
    suggestions_ = std::move(suggestions);
    activeIndex_ = activeIndex;
    if (shown_ && popup_) {
        popup_(popupFor(suggestions_, activeIndex_));
    }
}

void IBusSuggestionPanel::show(const Rect&)
{
    shown_ = true;
    if (popup_) {
        popup_(popupFor(suggestions_, activeIndex_));
    }
}

void IBusSuggestionPanel::hide()
{
    if (!shown_) {
        return;
    }
    shown_ = false;
    if (popup_) {
        popup_(std::nullopt);
    }
}

IBusCaretPopup IBusSuggestionPanel::popupFor(const std::vector<SuggestionModel>& suggestions, int activeIndex)
{
    IBusCaretPopup popup;
    for (const SuggestionModel& suggestion : suggestions) {
        std::string row = suggestion.shortcut ? *suggestion.shortcut + "  " : std::string();
        row += suggestion.title;
        if (suggestion.body) {
            if (const std::string detail = detailLine(*suggestion.body); !detail.empty()) {
                row += " \u2014 " + detail;
            }
        }
        popup.rows.push_back(text::toUtf16(row));
    }
    if (activeIndex >= 0 && static_cast<std::size_t>(activeIndex) < suggestions.size()) {
        popup.selectedRow = static_cast<std::size_t>(activeIndex);
    }
    return popup;
}

}  // namespace qm
