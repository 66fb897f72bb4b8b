#pragma once

#include <atomic>

#include <X11/Xlib.h>

namespace qm {

// The window the window manager names active (_NET_ACTIVE_WINDOW on the
// root), whose focus changes the keyboard also listens to: a grab shows as
// the focus leaving it. X thread only, except window().
class X11ActiveWindow {
public:
    explicit X11ActiveWindow(Display* display);

    Atom property() const { return netActiveWindow_; }
    // Reads the property again; true when another window became active.
    bool update();
    // Any thread: the window last read (0: none yet). Taken up in order with
    // the keys, so that a tap reads the window its key was typed in.
    Window window() const { return active_.load(std::memory_order_relaxed); }

private:
    Display* display_;
    Window root_;
    Atom netActiveWindow_;
    std::atomic<Window> active_{0};
};

}  // namespace qm
