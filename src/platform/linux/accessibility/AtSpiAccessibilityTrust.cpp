#include "platform/linux/accessibility/AtSpiAccessibilityTrust.h"

#include <mutex>
#include <string>

#include <gio/gio.h>

#include "platform/linux/GLibOwned.h"

namespace qm {
namespace {

constexpr gint busTimeoutMs = 2000;

GObjectRef<GDBusConnection> sessionBus()
{
    // A connection of our own, not the shared one, which would follow a
    // session address changed after its first use. It is kept while the
    // address stays and the bus keeps it open: the check runs ahead of the
    // fields' calls every half second, and a connection made for each one
    // cost its handshake there, milliseconds on a loaded machine.
    static std::mutex mutex;
    static std::string address;
    static GObjectRef<GDBusConnection>* connection = new GObjectRef<GDBusConnection>();
    const gchar* now = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (now == nullptr) {
        return {};
    }
    std::lock_guard lock(mutex);
    if (*connection && address == now && !g_dbus_connection_is_closed(connection->get())) {
        return *connection;
    }
    *connection = GObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        now,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    address = now;
    return *connection;
}

// `parameters` may be floating: the call, or this, sinks it.
GOwned<GVariant> callBus(const char* interface, const char* method, GVariant* parameters,
                         const GVariantType* reply)
{
    const GOwned<GVariant> sunk(parameters != nullptr ? g_variant_ref_sink(parameters) : nullptr);
    // A kept connection the bus has closed since is found out by the call:
    // the next one is a new connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const GObjectRef<GDBusConnection> connection = sessionBus();
        if (!connection) {
            return nullptr;
        }
        GOwned<GVariant> result(g_dbus_connection_call_sync(
            connection.get(), "org.a11y.Bus", "/org/a11y/bus", interface, method, sunk.get(), reply,
            G_DBUS_CALL_FLAGS_NONE, busTimeoutMs, nullptr, nullptr));
        if (result || !g_dbus_connection_is_closed(connection.get())) {
            return result;
        }
    }
    return nullptr;
}

}  // namespace

AtSpiAccessibilityTrust::AtSpiAccessibilityTrust(Ask ask) : ask_(std::move(ask)) {}

bool AtSpiAccessibilityTrust::isProcessTrusted() const
{
    const GOwned<GVariant> reply =
        callBus("org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"));
    if (!reply) {
        return false;
    }
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    const GOwned<GVariant> value(boxed);
    return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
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
    return callBus("org.freedesktop.DBus.Properties", "Set",
                   g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(enabled)),
                   nullptr) != nullptr;
}

std::optional<std::string> AtSpiAccessibilityTrust::busAddress()
{
    const GOwned<GVariant> reply = callBus("org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"));
    if (!reply) {
        return std::nullopt;
    }
    const gchar* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    if (address == nullptr || *address == '\0') {
        return std::nullopt;
    }
    return address;
}

}  // namespace qm
