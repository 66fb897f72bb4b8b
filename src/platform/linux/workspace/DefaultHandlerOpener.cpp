#include "platform/linux/workspace/DefaultHandlerOpener.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <gio/gio.h>

namespace qm {

namespace {

// GIO announces each launch on its shared session-bus connection, which by
// default ends the program with SIGTERM when that bus goes away (a desktop
// session restarting its bus, a test's private bus stopping). GLib holds
// that connection weakly and makes a new one, ending the program again,
// once the last reference goes: each one made is kept while it is open.
std::mutex keptMutex;
std::vector<GDBusConnection*> kept;

// A closed connection is let go: while anything holds it, GLib hands that
// dead connection to every caller that asks for the session bus (the Secret
// Service's too) instead of connecting to the bus that replaced it.
void letGoOnceClosed(GDBusConnection* bus, gboolean, GError*, gpointer)
{
    {
        const std::lock_guard lock(keptMutex);
        const auto it = std::find(kept.begin(), kept.end(), bus);
        if (it == kept.end()) {
            return;
        }
        kept.erase(it);
    }
    g_object_unref(bus);
}

void keepSessionBus()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        return;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    const std::lock_guard lock(keptMutex);
    if (std::find(kept.begin(), kept.end(), bus) != kept.end() || g_dbus_connection_is_closed(bus)) {
        g_object_unref(bus);
        return;
    }
    kept.push_back(bus);
    g_signal_connect(bus, "closed", G_CALLBACK(letGoOnceClosed), nullptr);
}

}  // namespace

DefaultHandlerOpener::Result DefaultHandlerOpener::open(std::string_view uri)
{
    const std::string text(uri);
    GError* error = nullptr;
    keepSessionBus();
    // The launched handler is reaped by GLib (spawned through an intermediate
    // child), so nothing of ours waits for it or keeps it.
    if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        return {true, {}};
    }
    Result result{false, error ? error->message : "no application handles it"};
    g_clear_error(&error);
    return result;
}

}  // namespace qm
