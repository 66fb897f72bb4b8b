#include "platform/linux/accessibility/AtSpiEventSubscriptions.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

namespace qm::AtSpiEventSubscriptions {

namespace {

constexpr const char* caretRules[] = {
    "type='signal',interface='org.a11y.atspi.Event.Object',member='TextCaretMoved'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='TextSelectionChanged'",
};

}  // namespace

void subscribe(const char* rule, bool heard, DBusError* error)
{
    if (DBusConnection* bus = atspi_get_a11y_bus()) {
        if (heard) {
            dbus_bus_add_match(bus, rule, error);
        } else {
            dbus_bus_remove_match(bus, rule, error);
        }
    }
}

void hearCaretMovesOnAtspi(bool heard)
{
    for (const char* rule : caretRules) {
        DBusError error;
        dbus_error_init(&error);
        // Waited for when they come back, so that no move goes unheard
        // between the caret watch letting go and libatspi taking over.
        subscribe(rule, heard, heard ? &error : nullptr);
        dbus_error_free(&error);
    }
}

}  // namespace qm::AtSpiEventSubscriptions
