#include "platform/linux/workspace/WaylandLaunchNotice.h"

#include <atomic>
#include <cstring>

#include <unistd.h>

#include <fmt/format.h>
#include <wayland-client.h>

#include "base/Log.h"

namespace qm {

namespace {

// gtk_shell1 as far as it is spoken here: its requests in the protocol's
// order (the compositor knows them by their index), notify_launch since
// version 3. Nothing is sent that names the surface interface.
constexpr std::uint32_t kNotifyLaunch = 3;
constexpr std::uint32_t kNotifyLaunchSince = 3;
const wl_interface* kNoTypes[] = {nullptr, nullptr};
const wl_message kGtkShellRequests[] = {
    {"get_gtk_surface", "no", kNoTypes},
    {"set_startup_id", "?s", kNoTypes},
    {"system_bell", "?o", kNoTypes},
    {"notify_launch", "3s", kNoTypes},
};
const wl_message kGtkShellEvents[] = {
    {"capabilities", "u", kNoTypes},
};
const wl_interface kGtkShell = {"gtk_shell1", 3, 4, kGtkShellRequests, 1, kGtkShellEvents};

struct Globals {
    std::uint32_t gtkShellName = 0;
    std::uint32_t gtkShellVersion = 0;
};

void global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version)
{
    if (std::strcmp(interface, kGtkShell.name) == 0) {
        auto* globals = static_cast<Globals*>(data);
        globals->gtkShellName = name;
        globals->gtkShellVersion = version;
    }
}

void globalRemoved(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {global, globalRemoved};

}  // namespace

std::optional<std::string> WaylandLaunchNotice::announce()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return std::nullopt;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    std::optional<std::string> id;
    if (wl_display_roundtrip(display) >= 0 && globals.gtkShellVersion >= kNotifyLaunchSince) {
        auto* shell = static_cast<wl_proxy*>(
            wl_registry_bind(registry, globals.gtkShellName, &kGtkShell, kNotifyLaunchSince));
        static std::atomic<unsigned> count{0};
        const std::string made = fmt::format("quillmarker-{}-{}", getpid(), ++count);
        wl_proxy_marshal_flags(shell, kNotifyLaunch, nullptr, wl_proxy_get_version(shell), 0, made.c_str());
        // Once the compositor answered, it has the id: a window may present it
        // on another connection.
        if (wl_display_roundtrip(display) >= 0) {
            id = made;
        }
        wl_proxy_destroy(shell);
    }
    if (!id) {
        Log::log("🪟 No startup id from the Wayland compositor: a window of ours comes to the front only "
                 "where the desktop lets it");
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return id;
}

}  // namespace qm
