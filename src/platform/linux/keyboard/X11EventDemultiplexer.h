#pragma once

#include "platform/linux/keyboard/X11KeyboardEvents.h"

namespace qm {

// Sorts the events of the keyboard's X connection (XInput2 raw keys and
// device changes, XKB state and keymap notices, core grabbed presses,
// property and focus changes) into the calls of X11KeyboardEvents.
// X thread only.
class X11EventDemultiplexer {
public:
    X11EventDemultiplexer(Display* display, int xiOpcode, int xkbEventBase, Atom netActiveWindow,
                          X11KeyboardEvents& events);

    void handle(XEvent& event);

private:
    Display* display_;
    Window root_;
    int xiOpcode_;
    int xkbEventBase_;
    Atom netActiveWindow_;
    X11KeyboardEvents& events_;
};

}  // namespace qm
