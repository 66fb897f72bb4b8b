#pragma once

#include <vector>

#include <X11/Xlib.h>

namespace qm::test {

// The items of a 32-bit property of `window` of `type` (windows, cardinals),
// as Xlib hands them over (in longs); empty when it has none.
std::vector<unsigned long> x11Property(Display* display, Window window, Atom property, Atom type);

}  // namespace qm::test
