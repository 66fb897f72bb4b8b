#include "PopupAtCaret.h"

#include <string>
#include <string_view>
#include <utility>

#include <fcitx/inputpanel.h>
#include <fcitx/text.h>
#include <fcitx/userinterface.h>

namespace qm {

void PopupAtCaret::show(fcitx::InputContext* ic, const Fcitx5Popup& popup)
{
    if (ic == nullptr) {
        return;
    }
    fcitx::InputPanel& panel = ic->inputPanel();
    // Where the compositor places fcitx5's panel at the caret (KWin, whose
    // input method v1 the "wayland" frontend speaks) the popup goes there
    // alone: the field keeps only what was typed in it. Elsewhere nothing
    // draws that panel at the caret (sway; a toolkit's own IBus or D-Bus
    // connection on Wayland, whose panel fcitx5 could only put on X11, away
    // from the field): the line goes into the field's preedit, until a key
    // reaches the field.
    if (std::string_view(ic->frontend()) == "wayland") {
        fcitx::Text line(popup.line);
        line.setCursor(static_cast<int>(popup.line.size()));
        panel.setAuxUp(line);
        panel.setAuxDown(fcitx::Text());
        panel.setCandidateList(panelRows(popup));
        shownRows_ = popup.rows.empty() ? std::nullopt : std::make_optional(popup);
        fieldLineShown_ = false;
    } else {
        shownRows_.reset();
        if (const std::string inField = popup.fieldLine(); !inField.empty() || fieldLineShown_) {
            const bool ibus = std::string_view(ic->frontend()) == "ibus";
            fcitx::Text preedit(ibus ? Fcitx5Popup::ibusPreedit(inField) : inField);
            preedit.setCursor(static_cast<int>(preedit.toString().size()));
            panel.setClientPreedit(preedit);
            fieldLineShown_ = !inField.empty();
            ic->updatePreedit();
        }
    }
    // A field that shows no line of the popup's is left as it is: each
    // change of its preedit is one more the client answers, and keys and text
    // around it went astray (a Qt field's own IBus connection took it ahead of
    // keys not typed yet; KWin's text input v3 fields dropped the text
    // committed right after it).
    ic->updateUserInterface(fcitx::UserInterfaceComponent::InputPanel);
    shown_ = true;
}

std::unique_ptr<fcitx::CandidateList> PopupAtCaret::panelRows(const Fcitx5Popup& popup)
{
    // fcitx5 5.0 gives the text under the line (aux down) the height of one
    // row, whatever it holds: each row is a candidate of a vertical list,
    // which the panel draws one under another, the marked one highlighted.
    if (popup.rows.empty()) {
        return nullptr;
    }
    auto list = std::make_unique<fcitx::DisplayOnlyCandidateList>();
    list->setContent(popup.panelRows());
    list->setLayoutHint(fcitx::CandidateLayoutHint::Vertical);
    list->setCursorIndex(popup.selected ? static_cast<int>(*popup.selected) : -1);
    return list;
}

void PopupAtCaret::setRowsAside(fcitx::InputContext* ic)
{
    if (!shownRows_ || rowsAside_ || ic->inputPanel().candidateList() == nullptr) {
        return;
    }
    ic->inputPanel().setCandidateList(nullptr);
    rowsAside_ = true;
}

void PopupAtCaret::putRowsBack(fcitx::InputContext* ic, const fcitx::InputContext* focused)
{
    if (!rowsAside_) {
        return;
    }
    rowsAside_ = false;
    // The person's input method drew a list of its own meanwhile: it stays.
    if (!shownRows_ || ic != focused || ic->inputPanel().candidateList() != nullptr) {
        return;
    }
    ic->inputPanel().setCandidateList(panelRows(*shownRows_));
    ic->updateUserInterface(fcitx::UserInterfaceComponent::InputPanel);
}

void PopupAtCaret::dropFieldLine(fcitx::InputContext* ic)
{
    if (!fieldLineShown_) {
        return;
    }
    fieldLineShown_ = false;
    ic->inputPanel().setClientPreedit(fcitx::Text());
    ic->updatePreedit();
}

void PopupAtCaret::hide(fcitx::InputContext* ic)
{
    const bool wasShown = std::exchange(shown_, false);
    shownRows_.reset();
    rowsAside_ = false;
    if (!wasShown || ic == nullptr) {
        return;
    }
    const bool lineInField = std::exchange(fieldLineShown_, false);
    ic->inputPanel().reset();
    if (lineInField) {
        ic->updatePreedit();
    }
    ic->updateUserInterface(fcitx::UserInterfaceComponent::InputPanel);
}

}  // namespace qm
