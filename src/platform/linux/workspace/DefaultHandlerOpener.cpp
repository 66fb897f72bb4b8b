#include "platform/linux/workspace/DefaultHandlerOpener.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <gio/gio.h>

#include "platform/linux/GLibOwned.h"

namespace qm {

namespace {

// GIO announces each launch on its shared session-bus connection, which by
// default ends the program with SIGTERM when that bus goes away (a desktop
// session restarting its bus, a test's private bus stopping). GLib holds
// that connection weakly and makes a new one, ending the program again,
// once the last reference goes: each one made is kept while it is open.
// (Never destroyed: the exit handlers must not close a connection another
// thread may still be using.)
std::mutex keptMutex;
auto& kept = *new std::vector<GObjectRef<GDBusConnection>>();

// A closed connection is let go: while anything holds it, GLib hands that
// dead connection to every caller that asks for the session bus (the Secret
// Service's too) instead of connecting to the bus that replaced it.
void letGoOnceClosed(GDBusConnection* bus, gboolean, GError*, gpointer)
{
    GObjectRef<GDBusConnection> closed;
    {
        const std::lock_guard lock(keptMutex);
        const auto it =
            std::find_if(kept.begin(), kept.end(), [bus](const auto& held) { return held.get() == bus; });
        if (it == kept.end()) {
            return;
        }
        closed = std::move(*it);
        kept.erase(it);
    }
}

void keepSessionBus()
{
    auto bus = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) {
        return;
    }
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    const std::lock_guard lock(keptMutex);
    if (std::find(kept.begin(), kept.end(), bus) != kept.end() || g_dbus_connection_is_closed(bus.get())) {
        return;
    }
    g_signal_connect(bus.get(), "closed", G_CALLBACK(letGoOnceClosed), nullptr);
    kept.push_back(std::move(bus));
}

}  // namespace

DefaultHandlerOpener::Result DefaultHandlerOpener::open(std::string_view uri)
{
    const std::string text(uri);
    keepSessionBus();
    // The launched handler is reaped by GLib (spawned through an intermediate
    // child), so nothing of ours waits for it or keeps it.
    GOwned<GError> error;
    if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, outPtr(error))) {
        return {true, {}};
    }
    return {false, error ? error->message : "no application handles it"};
}

}  // namespace qm
