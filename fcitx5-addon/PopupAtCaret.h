#pragma once

#include <memory>
#include <optional>

#include <fcitx/candidatelist.h>
#include <fcitx/inputcontext.h>

#include "platform/linux/fcitx5/Fcitx5Popup.h"

namespace qm {

// The program's popup as the person sees it in one field: fcitx5's panel at
// the caret where the compositor places that panel there (KWin), the field's
// own preedit elsewhere (sway; a toolkit's own IBus or D-Bus connection).
// The rows listed in the panel step out of the way while the person's input
// method has a key, so that it does not take a digit for a pick of its own.
class PopupAtCaret {
public:
    void show(fcitx::InputContext* ic, const Fcitx5Popup& popup);
    // Out of `ic` (the field it was shown in; none when that went).
    void hide(fcitx::InputContext* ic);
    // The line out of the field's preedit, where it was put there: a key
    // typed into the field is the person's, not the program's.
    void dropFieldLine(fcitx::InputContext* ic);
    // The rows out of the panel while the person's input method has a key
    // of `ic`'s, and back after (when `ic` is still `focused`).
    void setRowsAside(fcitx::InputContext* ic);
    void putRowsBack(fcitx::InputContext* ic, const fcitx::InputContext* focused);

private:
    // The popup's rows as the list fcitx5's panel shows under its line; none without rows.
    static std::unique_ptr<fcitx::CandidateList> panelRows(const Fcitx5Popup& popup);

    bool shown_ = false;
    // The popup's line is the field's preedit (where no panel is drawn at the caret).
    bool fieldLineShown_ = false;
    // The rows fcitx5's panel lists under the line, and whether they are set aside for a key.
    std::optional<Fcitx5Popup> shownRows_;
    bool rowsAside_ = false;
};

}  // namespace qm
