#include "platform/linux/accessibility/AtSpiBusAddress.h"

#include <glib.h>

#include "platform/linux/accessibility/AtSpiAccessibilityTrust.h"

namespace qm {

std::optional<std::string> AtSpiBusAddress::find()
{
    if (const gchar* address = g_getenv("AT_SPI_BUS_ADDRESS"); address != nullptr && *address != '\0') {
        return std::string(address);
    }
    return AtSpiAccessibilityTrust::busAddress();
}

}  // namespace qm
