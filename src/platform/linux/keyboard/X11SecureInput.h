#pragma once

#include <atomic>

#include "platform/linux/keyboard/X11ForeignGrabDetector.h"

namespace qm {

// Whether keys are secret now: another client holds the whole keyboard (a
// password prompt, a screen locker), or a password field has the focus (the
// accessibility layer says so). Then the taps get no text and nothing is grabbed.
// on() from any thread; the detector on the X thread only.
class X11SecureInput {
public:
    X11SecureInput(Display* display, long ownPid) : foreignGrab_(display, ownPid) {}

    bool on() const { return foreignGrab_.active() || fieldFocused_.load(); }
    // True when it changed.
    bool setFieldFocused(bool focused) { return fieldFocused_.exchange(focused) != focused; }
    X11ForeignGrabDetector& foreignGrab() { return foreignGrab_; }

private:
    X11ForeignGrabDetector foreignGrab_;
    std::atomic<bool> fieldFocused_{false};
};

}  // namespace qm
