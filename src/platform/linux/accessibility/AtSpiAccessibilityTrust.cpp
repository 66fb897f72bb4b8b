#include "platform/linux/accessibility/AtSpiAccessibilityTrust.h"

#include <gio/gio.h>

namespace qm {
namespace {

constexpr gint busTimeoutMs = 2000;

GDBusConnection* sessionBus()
{
    // A connection of our own: the shared one would follow a session
    // address changed after its first use.
    GError* error = nullptr;
    const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    GDBusConnection* connection =
        address ? g_dbus_connection_new_for_address_sync(
                      address,
                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, &error)
                : nullptr;
    g_clear_error(&error);
    return connection;
}

GVariant* callBus(const char* interface, const char* method, GVariant* parameters, const GVariantType* reply)
{
    GDBusConnection* connection = sessionBus();
    if (connection == nullptr) {
        if (parameters != nullptr) {
            g_variant_unref(g_variant_ref_sink(parameters));
        }
        return nullptr;
    }
    GError* error = nullptr;
    GVariant* result =
        g_dbus_connection_call_sync(connection, "org.a11y.Bus", "/org/a11y/bus", interface, method,
                                    parameters, reply, G_DBUS_CALL_FLAGS_NONE, busTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return result;
}

}  // namespace

AtSpiAccessibilityTrust::AtSpiAccessibilityTrust(Ask ask) : ask_(std::move(ask)) {}

bool AtSpiAccessibilityTrust::isProcessTrusted() const
{
    GVariant* reply = callBus("org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"));
    if (reply == nullptr) {
        return false;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool enabled = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return enabled;
}

bool AtSpiAccessibilityTrust::isProcessTrustedWithOptions(bool prompt)
{
    const bool trusted = isProcessTrusted();
    if (!trusted && prompt && ask_) {
        ask_([this](bool agreed) {
            if (agreed) {
                setEnabled(true);
            }
        });
    }
    return trusted;
}

bool AtSpiAccessibilityTrust::setEnabled(bool enabled) const
{
    GVariant* reply = callBus(
        "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(enabled)), nullptr);
    if (reply == nullptr) {
        return false;
    }
    g_variant_unref(reply);
    return true;
}

std::optional<std::string> AtSpiAccessibilityTrust::busAddress()
{
    GVariant* reply = callBus("org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"));
    if (reply == nullptr) {
        return std::nullopt;
    }
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    std::optional<std::string> result;
    if (address != nullptr && *address != '\0') {
        result = address;
    }
    g_variant_unref(reply);
    return result;
}

}  // namespace qm
