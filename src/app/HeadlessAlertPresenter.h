#pragma once

#include "platform/workspace/AlertPresenter.h"

namespace qm {

// Alerts of a run without a display: nobody is there to answer a window, and
// a window would take the keyboard from the lines still being typed. The
// alert's text goes to the log, and the answer is its last button, the one
// that leaves things as they are ("Not now", "OK"), as Esc would.
class HeadlessAlertPresenter final : public AlertPresenter {
public:
    Alert::ModalResponse runModal(const Alert& alert) override;
};

}  // namespace qm
