#pragma once

#include <string>

#include <X11/Xlib.h>

namespace qm {

// The X keyboard's own connection: opened with the extensions the keyboard
// cannot do without, and listening to what it follows on the root window.
class X11KeyboardConnection {
public:
    struct Opened {
        Display* display = nullptr;
        int xiOpcode = 0;
        int xkbEventBase = 0;
    };

    // Throws XDisplayError when the display cannot be opened or lacks XInput
    // 2.2, XTEST or XKB. `displayName` empty: $DISPLAY.
    static Opened open(const std::string& displayName);

    // Selects the raw keys of every master keyboard, the keyboards coming and
    // going, the XKB state and keymap notices, and the root window's property
    // and focus changes.
    static void selectEvents(Display* display);
};

}  // namespace qm
