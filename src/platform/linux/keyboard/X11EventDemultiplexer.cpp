/*
 * Routes each X event to one call of X11KeyboardEvents by its kind: XInput2 cookies by the
 * extension opcode, XKB notices by their event base, and the rest by core type. Events of no
 * listed kind are dropped.
 */
#include "platform/linux/keyboard/X11EventDemultiplexer.h"

namespace qm {

X11EventDemultiplexer::X11EventDemultiplexer(Display* display, int xiOpcode, int xkbEventBase,
                                             Atom netActiveWindow, X11KeyboardEvents& events)
    : display_(display), root_(DefaultRootWindow(display)), xiOpcode_(xiOpcode), xkbEventBase_(xkbEventBase),
      netActiveWindow_(netActiveWindow), events_(events)
{
}

void X11EventDemultiplexer::handle(XEvent& event)
{
    if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_) {
        const unsigned long serial = event.xcookie.serial;
        // Without its data the cookie carries nothing to pass on, so it is dropped without a free.
        if (!XGetEventData(display_, &event.xcookie)) {
            return;
        }
        switch (event.xcookie.evtype) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease:
            events_.rawKey(*static_cast<XIRawEvent*>(event.xcookie.data), serial,
                           event.xcookie.evtype == XI_RawKeyPress);
            break;
        case XI_HierarchyChanged:
            events_.devicesChanged();
            break;
        default:
            break;
        }
        // The fetched data is freed right after the call it was passed to, so it must not be kept
        // beyond rawKey.
        XFreeEventData(display_, &event.xcookie);
        return;
    }
    // XKB sends all its notices under one event type. xkb_type tells them apart, and other XKB
    // notices are ignored.
    if (event.type == xkbEventBase_) {
        const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
        if (xkb.any.xkb_type == XkbStateNotify) {
            events_.xkbState(xkb.state);
        } else if (xkb.any.xkb_type == XkbNewKeyboardNotify || xkb.any.xkb_type == XkbMapNotify) {
            events_.keymapChanged();
        }
        return;
    }
    switch (event.type) {
    case KeyPress:
        events_.grabbedPress(event.xkey);
        break;
    case KeyRelease:
        events_.grabbedRelease(event.xkey);
        break;
    case PropertyNotify:
        // Only the root's active-window property counts; other property changes are ignored.
        if (event.xproperty.window == root_ && event.xproperty.atom == netActiveWindow_) {
            events_.activeWindowChanged();
        }
        break;
    case FocusOut:
    case FocusIn:
        events_.focusChanged(event.xfocus);
        break;
    default:
        break;
    }
}

}  // namespace qm
