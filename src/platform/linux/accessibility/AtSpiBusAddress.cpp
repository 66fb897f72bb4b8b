/*
 * Finds the accessibility bus's address and opens a private, registered libdbus connection to it,
 * leaving the caller to close and unreference it.
 */
#include "platform/linux/accessibility/AtSpiBusAddress.h"

#include <dbus/dbus.h>
#include <glib.h>

#include "platform/linux/accessibility/AtSpiAccessibilityTrust.h"

namespace qm {

std::optional<std::string> AtSpiBusAddress::find()
{
    // An empty variable counts as unset and falls through to the launcher's answer.
    if (const gchar* address = g_getenv("AT_SPI_BUS_ADDRESS"); address != nullptr && *address != '\0') {
        return std::string(address);
    }
    return AtSpiAccessibilityTrust::busAddress();
}

DBusConnection* AtSpiBusAddress::connect(const std::string& address)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    // On failure to open or to register, the error is freed and a connection that was opened is
    // closed before being unreferenced.
    if (connection == nullptr || !dbus_bus_register(connection, &error)) {
        dbus_error_free(&error);
        if (connection != nullptr) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
        return nullptr;
    }
    // Keeps libdbus from ending the process when the bus disconnects.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    return connection;
}

}  // namespace qm
