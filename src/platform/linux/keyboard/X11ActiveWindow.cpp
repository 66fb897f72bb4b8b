/*
 * Reads _NET_ACTIVE_WINDOW from the root and keeps the last window it named in an atomic, so any
 * thread may read it while update runs on the X thread.
 */
#include "platform/linux/keyboard/X11ActiveWindow.h"

#include <X11/Xatom.h>

namespace qm {

X11ActiveWindow::X11ActiveWindow(Display* display)
    : display_(display), root_(DefaultRootWindow(display)),
      netActiveWindow_(XInternAtom(display, "_NET_ACTIVE_WINDOW", False))
{
}

bool X11ActiveWindow::update()
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window active = 0;
    // Only a single 32-bit window value is taken. Any other shape, or a failed read, leaves active
    // at 0, which counts as no change.
    if (XGetWindowProperty(display_, root_, netActiveWindow_, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        if (count == 1 && format == 32) {
            active = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        }
        XFree(data);
    }
    // The window manager passes through None on every switch: not a change yet.
    if (active == 0 || active == active_.load(std::memory_order_relaxed)) {
        return false;
    }
    active_.store(active, std::memory_order_relaxed);
    // From here on, the new window's focus events arrive as FocusIn and FocusOut.
    XSelectInput(display_, active, FocusChangeMask);
    return true;
}

}  // namespace qm
