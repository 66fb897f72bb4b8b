#include "platform/linux/accessibility/AtSpiRootWindowAddress.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qm {

bool AtSpiRootWindowAddress::publish(const std::string& address)
{
    if (address.empty()) {
        return false;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    // One request after another on this connection alone: the server
    // applies the check and the change with nothing of ours in between, and
    // a desktop launcher that publishes at the same moment writes the same
    // bus's address.
    const Window root = DefaultRootWindow(display);
    const Atom property = XInternAtom(display, "AT_SPI_BUS", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const bool present = XGetWindowProperty(display, root, property, 0, 1024, False, AnyPropertyType, &type,
                                            &format, &items, &after, &data) == Success &&
                         type != 0 && items > 0;
    if (data != nullptr) {
        XFree(data);
    }
    if (!present) {
        XChangeProperty(display, root, property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(address.data()),
                        static_cast<int>(address.size()));
    }
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

}  // namespace qm
