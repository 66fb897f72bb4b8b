#include "platform/linux/keyboard/X11WindowKeyPoster.h"

#include <chrono>

#include "base/Log.h"
#include "platform/linux/keyboard/X11KeyTyper.h"
#include "platform/linux/keyboard/X11PostedKeyQueue.h"

namespace qm {

X11WindowKeyPoster::X11WindowKeyPoster(Display* display, X11KeyTyper& typer, X11PostedKeyQueue& posted,
                                       std::function<void()> deliverPending,
                                       const std::atomic<bool>& connectionLost)
    : display_(display), root_(DefaultRootWindow(display)), typer_(typer), posted_(posted),
      deliverPending_(std::move(deliverPending)), connectionLost_(connectionLost)
{
}

bool X11WindowKeyPoster::focusWithin(Window window) const
{
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display_, &focus, &revertTo);
    while (focus != None && focus != PointerRoot && focus != root_) {
        if (focus == window) {
            return true;
        }
        Window rootOfTree = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (XQueryTree(display_, focus, &rootOfTree, &parent, &children, &childCount) == 0) {
            return false;
        }
        if (children != nullptr) {
            XFree(children);
        }
        focus = parent;
    }
    return false;
}

bool X11WindowKeyPoster::post(Window window, const std::vector<KeyEvent>& events)
{
    using Clock = std::chrono::steady_clock;
    // While the server is ours, only this connection's requests are served:
    // the focus cannot move, and each key meets it where the check found it.
    // Our own grab of a key may hold one back; it is let through here, still
    // under the server grab, which waits on no other client meanwhile.
    constexpr auto deliveryLimit = std::chrono::milliseconds(500);
    XGrabServer(display_);
    const bool there = focusWithin(window);
    if (there) {
        // The server repeats a key whose release it handles more than the
        // repeat delay after its press, as when this thread is held up
        // between the two under load: one Delete key too many would take a
        // character of the person's. No key of the burst repeats; the
        // person's setting is back before the server is let go, so no other
        // client sees it changed.
        XKeyboardState keyboard{};
        XGetKeyboardControl(display_, &keyboard);
        const bool repeats = keyboard.global_auto_repeat == AutoRepeatModeOn;
        if (repeats) {
            XAutoRepeatOff(display_);
        }
        for (const KeyEvent& event : events) {
            typer_.post(event);
        }
        const auto until = Clock::now() + deliveryLimit;
        do {
            XSync(display_, False);
            deliverPending_();
        } while (!connectionLost_.load() && posted_.pending(Clock::now()) && Clock::now() < until);
        if (posted_.pending(Clock::now())) {
            Log::log("⚠️ X11 keyboard: keys of a burst were still held back when the server was let go.");
        }
        if (repeats) {
            XAutoRepeatOn(display_);
        }
    }
    XUngrabServer(display_);
    XFlush(display_);
    return there;
}

}  // namespace qm
