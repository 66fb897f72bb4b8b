#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include <X11/Xlib.h>

#include "platform/keyboard/KeyEvent.h"

namespace qm {

class X11KeyTyper;
class X11PostedKeyQueue;

// Types keys into one window and no other (the field a capture came from,
// taking its trigger out): under a grab of the server, so that no client
// (the window manager) can move the focus between the check and the keys'
// arrival. X thread only.
class X11WindowKeyPoster {
public:
    // `deliverPending` lets the X thread take in what the server sent so far
    // (our keys coming back, and past our own grab if they meet one);
    // `connectionLost` ends the wait for them.
    X11WindowKeyPoster(Display* display, X11KeyTyper& typer, X11PostedKeyQueue& posted,
                       std::function<void()> deliverPending, const std::atomic<bool>& connectionLost);

    // `events` typed into `window` alone when it has the focus (true), or none (false).
    bool post(Window window, const std::vector<KeyEvent>& events);

private:
    // Whether the input focus is `window` or a window inside it.
    bool focusWithin(Window window) const;

    Display* display_;
    Window root_;
    X11KeyTyper& typer_;
    X11PostedKeyQueue& posted_;
    std::function<void()> deliverPending_;
    const std::atomic<bool>& connectionLost_;
};

}  // namespace qm
