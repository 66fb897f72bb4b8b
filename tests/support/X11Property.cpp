/*
 * Reads up to 4096 32-bit items of one window property without deleting it, copies them only when
 * the server reports format 32, and frees the Xlib buffer in every case.
 */
#include "support/X11Property.h"

namespace qm::test {

std::vector<unsigned long> x11Property(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format, &count,
                           &after, &data) == Success &&
        format == 32) {
        // Xlib hands 32-bit items over as longs, one per item, so `count` longs are read.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return items;
}

}  // namespace qm::test
