/*
 * Turns the capture overlay's view model into the plain-text popup: one line, then rows with at
 * most one marked. The line starts with the command word. A configuration error ends the line and
 * leaves the rows empty. Otherwise the line adds the confirmed conversation, the message with its
 * caret, and the calculator result. The rows are either the picker's rows or the header hint and
 * placeholder.
 */
#include "capture/CaptureOverlayPopupText.h"

#include "base/Text.h"

namespace qm {

namespace {

constexpr std::string_view kSeparator = " \u25B8 ";  // ▸
constexpr std::string_view kCaret = "\u2581";        // ▁
constexpr std::string_view kElided = "\u2026";       // …
constexpr std::string_view kWarning = "\u26A0\uFE0F ";

// The end of the message, on one line.
std::string shownMessage(const std::string& message)
{
    std::string shown = message;
    const std::size_t count = text::graphemeCount(shown);
    if (count > CaptureOverlayPopupText::maxMessageCharacters) {
        // The cut is the byte offset just past the first count − 60 graphemes, so the substring
        // keeps the last 60 graphemes. For example, a 65-grapheme message drops its first 5 and
        // gains the leading ellipsis.
        const std::size_t cut =
            text::truncateGraphemes(shown, count - CaptureOverlayPopupText::maxMessageCharacters).size();
        shown = std::string(kElided) + shown.substr(cut);
    }
    std::string line;
    line.reserve(shown.size());
    // Newline, tab and carriage return never occur inside a multibyte UTF-8 sequence, so matching
    // single bytes cannot split a character. Dropping '\r' makes a CRLF show as a single ⏎.
    for (const char c : shown) {
        if (c == '\n') {
            line += "\u23CE";  // ⏎
        } else if (c == '\t') {
            line += "\u21E5";  // ⇥
        } else if (c != '\r') {
            line += c;
        }
    }
    return line;
}

}  // namespace

CaptureOverlayPopupText CaptureOverlayPopupText::make(const std::string& targetName,
                                                      const CaptureOverlayViewModel& model)
{
    using Kind = CaptureOverlayViewModel::Header::Kind;
    CaptureOverlayPopupText popup;
    popup.line = targetName;
    // An early return here means no message, no rows and no selected row.
    if (model.configErrorMessage) {
        popup.line += std::string(kSeparator) + std::string(kWarning) + *model.configErrorMessage;
        return popup;
    }
    if (model.header && model.header->kind == Kind::confirmedTarget) {
        popup.line += " \u2192 " + model.header->title;  // →
    }
    popup.line += std::string(kSeparator) + shownMessage(model.messageText) + std::string(kCaret);
    if (model.calcResultLine) {
        popup.line += "   " + *model.calcResultLine;
    }

    // Picker rows replace the header and placeholder rows. If several rows are flagged selected,
    // the last one wins.
    if (!model.pickerRows.empty()) {
        for (std::size_t index = 0; index < model.pickerRows.size(); ++index) {
            popup.rows.push_back(model.pickerRows[index].option.displayName);
            if (model.pickerRows[index].selected) {
                popup.selectedRow = index;
            }
        }
        return popup;
    }
    if (model.header) {
        // A banner shows its title and subtitle together. Any other header kind shows only its
        // subtitle; a confirmed target's title is already on the line.
        popup.rows.push_back(model.header->kind == Kind::banner
                                 ? model.header->title + " \u00B7 " + model.header->subtitle
                                 : model.header->subtitle);
    }
    if (model.placeholder) {
        popup.rows.push_back(*model.placeholder);
    }
    return popup;
}

}  // namespace qm
