#pragma once

#include <X11/Xlib.h>

namespace qm {

// The window the window manager names active (_NET_ACTIVE_WINDOW on the
// root), whose focus changes the keyboard also listens to: a grab shows as
// the focus leaving it. X thread only.
class X11ActiveWindow {
public:
    explicit X11ActiveWindow(Display* display);

    Atom property() const { return netActiveWindow_; }
    // Reads the property again; true when another window became active.
    bool update();

private:
    Display* display_;
    Window root_;
    Atom netActiveWindow_;
    Window active_ = 0;
};

}  // namespace qm
