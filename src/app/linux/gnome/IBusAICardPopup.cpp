/*
 * Builds the input method's caret popup for an AI prompt card. make assembles three things: a
 * prompt line, a list of rows, and a one-line in-field text for desktops that draw no popup.
 * answerRowsOf and wrapInto turn the streamed answer into wrapped rows and keep only its last
 * answerRows. Everything is assembled as UTF-8 and converted to UTF-16 only at the end, where each
 * row also gets a blank label.
 */
#include "app/linux/gnome/IBusAICardPopup.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/Text.h"

namespace qm {

namespace {

constexpr std::string_view kCaret = "\u2581";      // ▁
constexpr std::string_view kSparkles = "\u2726 ";  // ✦
constexpr std::string_view kSeparator = " \u25B8 ";
constexpr std::string_view kElided = "\u2026";  // …

// `paragraph` cut into rows of at most `width` characters, at the last space
// that fits where there is one.
void wrapInto(std::vector<std::string>& rows, std::string_view paragraph, std::size_t width)
{
    std::string rest = text::trimmed(paragraph);
    // An empty or all-blank paragraph still yields one empty row, so blank lines in the answer
    // remain row breaks.
    if (rest.empty()) {
        rows.emplace_back();
        return;
    }
    // Width counts graphemes. With width 5, "ab cdefgh" gives "ab" (cut at the space), then
    // "cdefg" (no space to cut at), then "h".
    while (text::graphemeCount(rest) > width) {
        std::string head = text::truncateGraphemes(rest, width);
        const std::size_t space = head.rfind(' ');
        if (space != std::string::npos && space > 0) {
            head.resize(space);
        }
        rest = text::trimmed(std::string_view(rest).substr(head.size()));
        rows.push_back(text::trimmed(head));
    }
    rows.push_back(std::move(rest));
}

std::vector<std::string> answerRowsOf(std::string_view answer)
{
    std::vector<std::string> rows;
    std::size_t start = 0;
    // The <= means an answer ending in a newline yields a final empty paragraph; it and any other
    // trailing empty rows are popped below.
    while (start <= answer.size()) {
        const std::size_t end = std::min(answer.find('\n', start), answer.size());
        wrapInto(rows, answer.substr(start, end - start), IBusAICardPopup::answerWidth);
        start = end + 1;
    }
    while (!rows.empty() && rows.back().empty()) {
        rows.pop_back();
    }
    // With ten rows, the first two are erased and the ellipsis is prefixed to the first kept row,
    // so the newest end of the answer stays visible.
    if (rows.size() > IBusAICardPopup::answerRows) {
        rows.erase(rows.begin(), rows.end() - static_cast<long>(IBusAICardPopup::answerRows));
        rows.front() = std::string(kElided) + rows.front();
    }
    return rows;
}

}  // namespace

IBusCaretPopup IBusAICardPopup::make(const AIPromptCard& card)
{
    std::string line = std::string(kSparkles) + card.serviceLine + std::string(kSeparator);
    // A placeholder is shown as given; a real instruction gets the caret mark where the next key
    // goes.
    line += card.instructionIsPlaceholder ? card.instruction : card.instruction + std::string(kCaret);

    std::vector<std::string> rows;
    if (card.contextLine) {
        rows.push_back(*card.contextLine);
    }
    std::string actions;
    for (const AIPromptCard::Action& action : card.actions) {
        if (!actions.empty()) {
            actions += "  ";
        }
        actions += action.selected ? "[" + action.label + "]" : action.label;
    }
    rows.push_back(actions);
    std::string inField;
    if (card.bottom == AIPromptCard::Bottom::result) {
        inField = std::string(kSparkles);
        for (std::string& row : answerRowsOf(card.answer)) {
            // Rows join with single spaces, except the first row and empty rows, which are
            // appended without one.
            inField += inField.size() > kSparkles.size() && !row.empty() ? " " + row : row;
            rows.push_back(std::move(row));
        }
        if (card.errorText) {
            inField += " " + *card.errorText;
            rows.push_back(*card.errorText);
        }
        if (card.showsProgress) {
            inField += std::string(kElided);
            rows.push_back(std::string(kElided));
        }
        if (card.showsInsertHint) {
            inField += " \u2014 " + std::string(AIPromptCard::insertHint);
        }
    }
    // The insert hint becomes a row for any bottom other than composing, but it joins inField only
    // in the result case.
    if (card.bottom == AIPromptCard::Bottom::composing) {
        rows.emplace_back(AIPromptCard::generateHint);
    } else if (card.showsInsertHint) {
        rows.emplace_back(AIPromptCard::insertHint);
    }

    IBusCaretPopup popup;
    popup.line = text::toUtf16(line);
    popup.inField = text::toUtf16(inField);
    for (const std::string& row : rows) {
        popup.rows.push_back(text::toUtf16(row));
        // A blank label: the desktop would number the rows, as if a key picked them.
        popup.labels.emplace_back(u" ");
    }
    return popup;
}

}  // namespace qm
