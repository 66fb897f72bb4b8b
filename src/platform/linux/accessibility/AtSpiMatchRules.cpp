/*
 * Sends a RemoveMatch call to the bus daemon for each rule, marked as wanting no reply, then
 * flushes the connection so the calls have left before the method returns.
 */
#include "platform/linux/accessibility/AtSpiMatchRules.h"

#include <dbus/dbus.h>

namespace qm {

void AtSpiMatchRules::removeUnanswered(DBusConnection* connection, std::initializer_list<std::string> rules)
{
    for (const std::string& rule : rules) {
        DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "RemoveMatch");
        const char* text = rule.c_str();
        dbus_message_append_args(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        dbus_message_set_no_reply(call, TRUE);
        dbus_connection_send(connection, call, nullptr);
        dbus_message_unref(call);
    }
    dbus_connection_flush(connection);
}

}  // namespace qm
