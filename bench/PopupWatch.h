#pragma once

// When an engine on the IBus daemon's bus first sent its popup's line (the
// auxiliary text the desktop draws at the caret): the daemon hands it on to
// a connection that asked for it, as it does to the desktop's panel. Taken
// on the connection's own thread, as the message comes.

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <ibus.h>

namespace qm::bench {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

class PopupWatch {
public:
    explicit PopupWatch(IBusBus* bus) : connection_(ibus_bus_get_connection(bus))
    {
        subscription_ = g_dbus_connection_signal_subscribe(
            connection_, nullptr, IBUS_INTERFACE_ENGINE, "UpdateAuxiliaryText", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               gpointer) {},
            nullptr, nullptr);
        filter_ = g_dbus_connection_add_filter(
            connection_,
            [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) -> GDBusMessage* {
                if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL &&
                    g_strcmp0(g_dbus_message_get_member(message), "UpdateAuxiliaryText") == 0) {
                    Steady::rep none = 0;
                    static_cast<PopupWatch*>(self)->sent_.compare_exchange_strong(
                        none, Steady::now().time_since_epoch().count());
                }
                return message;
            },
            this, nullptr);
    }
    ~PopupWatch()
    {
        g_dbus_connection_remove_filter(connection_, filter_);
        g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    }
    PopupWatch(const PopupWatch&) = delete;
    PopupWatch& operator=(const PopupWatch&) = delete;

    // From now on, the first popup sent is the one looked for.
    void arm() { sent_ = 0; }
    // When the first popup since arm() was sent, waiting for it up to `limit`.
    std::optional<Steady::time_point> firstSent(std::chrono::milliseconds limit)
    {
        for (const auto deadline = Steady::now() + limit; Steady::now() < deadline;) {
            if (const Steady::rep first = sent_.load(); first != 0) {
                return Steady::time_point(Steady::duration(first));
            }
            // The subscription's (empty) calls queue on this thread's context.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }

private:
    GDBusConnection* connection_;
    guint subscription_ = 0;
    guint filter_ = 0;
    std::atomic<Steady::rep> sent_{0};
};

}  // namespace qm::bench
