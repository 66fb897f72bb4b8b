#include "platform/linux/workspace/DefaultHandlerOpener.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <gio/gio.h>

#include "platform/linux/GLibOwned.h"

namespace qm {

DefaultHandlerOpener::Result DefaultHandlerOpener::open(std::string_view uri)
{
    const std::string text(uri);
    // GIO announces each launch on its shared session-bus connection, which
    // by default ends the program with SIGTERM when that bus goes away (a
    // desktop session restarting its bus, a test's private bus stopping).
    // GLib holds that connection weakly and makes a new one, ending the
    // program again, once the last reference goes: each one made is kept.
    // (Never destroyed: the exit handlers must not close a connection
    // another thread may still be using.)
    static std::mutex mutex;
    static auto& kept = *new std::vector<GObjectRef<GDBusConnection>>();
    if (auto bus = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))) {
        g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
        const std::lock_guard lock(mutex);
        if (std::find(kept.begin(), kept.end(), bus) == kept.end()) {
            kept.push_back(std::move(bus));
        }
    }  // The launched handler is reaped by GLib (spawned through an intermediate
    // child), so nothing of ours waits for it or keeps it.
    GOwned<GError> error;
    if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, outPtr(error))) {
        return {true, {}};
    }
    return {false, error ? error->message : "no application handles it"};
}

}  // namespace qm
