#include "CompositorConnections.h"

#include <functional>
#include <string>

#include <wayland-client-core.h>

#include <fcitx/addoninstance.h>
#include <fcitx/addonmanager.h>
#include <fcitx/focusgroup.h>

// The wayland module's functions, as fcitx5 5.0 declares them in its
// wayland_public.h (a package of module headers a distribution may not
// carry): fcitx5 finds a function by this name and takes its signature on trust.
FCITX_ADDON_DECLARE_FUNCTION(
    WaylandModule, addConnectionCreatedCallback,
    std::unique_ptr<HandlerTableEntry<std::function<void(const std::string&, wl_display*, FocusGroup*)>>>(
        std::function<void(const std::string&, wl_display*, FocusGroup*)>));
FCITX_ADDON_DECLARE_FUNCTION(
    WaylandModule, addConnectionClosedCallback,
    std::unique_ptr<HandlerTableEntry<std::function<void(const std::string&, wl_display*)>>>(
        std::function<void(const std::string&, wl_display*)>));

namespace qm {

CompositorConnections::CompositorConnections(fcitx::Instance* instance)
{
    fcitx::AddonInstance* wayland = instance->addonManager().addon("wayland");
    if (wayland == nullptr) {
        return;
    }
    // Called at once for the connections already open.
    created_ = wayland->call<fcitx::IWaylandModule::addConnectionCreatedCallback>(
        Created([this](const std::string& name, wl_display* display, fcitx::FocusGroup*) {
            displays_.emplace_back(name, display);
        }));
    closed_ = wayland->call<fcitx::IWaylandModule::addConnectionClosedCallback>(
        Closed([this](const std::string& name, wl_display*) {
            std::erase_if(displays_, [&name](const auto& open) { return open.first == name; });
        }));
}

CompositorConnections::~CompositorConnections() = default;

void CompositorConnections::flush()
{
    for (const auto& [name, display] : displays_) {
        wl_display_flush(display);
    }
}

}  // namespace qm
