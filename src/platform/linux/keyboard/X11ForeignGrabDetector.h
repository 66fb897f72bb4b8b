#pragma once

#include <atomic>
#include <deque>

#include <X11/Xlib.h>

namespace qm {

// Tells from the focus events of the root and the active window when another
// application holds the whole keyboard (a password prompt, a screen locker):
// secure input. A grab shows as the focus leaving with mode NotifyGrab, and
// so do grabs of this process: the keyboard's own passive grabs (their press
// carries the focus event's serial, or waits right behind it) and the
// program's own windows that take the keyboard (a menu of its status item).
// Those are told apart by the grabbing window: an override-redirect window on
// top that this process made (_NET_WM_PID).
//
// X thread only, except active() (any thread).
class X11ForeignGrabDetector {
public:
    enum class Change { none, started, ended };

    X11ForeignGrabDetector(Display* display, long ownPid);

    // A press one of our passive grabs froze, with its serial.
    void noteOurGrab(unsigned long serial);
    Change focusChanged(const XFocusChangeEvent& focus);
    bool active() const { return foreignGrab_.load(std::memory_order_relaxed); }

private:
    bool ourWindowOnTop() const;

    Display* display_;
    Window root_;
    long ownPid_;
    Atom netWmPid_;
    std::deque<unsigned long> grabbedSerials_;
    std::atomic<bool> foreignGrab_{false};
};

}  // namespace qm
