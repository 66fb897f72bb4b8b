#pragma once

#include <string>

namespace qm {

// The accessibility bus's address on the X root window (AT_SPI_BUS), where
// Qt 5 applications look for it as they start: asking the session bus
// instead, they register before their connection to the accessibility bus
// is up, fail, and never try again. The bus launcher of most X11 desktops
// publishes it; one started without the display (by D-Bus activation or a
// user service) does not. Applications already running never see it.
struct AtSpiRootWindowAddress {
    AtSpiRootWindowAddress() = delete;

    // Publishes `address` on the default display's root window unless an
    // address is there already (the desktop's own). True when one is there
    // afterwards.
    static bool publish(const std::string& address);
};

}  // namespace qm
