#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcitx-utils/handlertable.h>
#include <fcitx/instance.h>

struct wl_display;

namespace fcitx {
class FocusGroup;
}

namespace qm {

// fcitx5's connections to the compositor (its wayland module's), as they
// open and close. fcitx5's Wayland frontends write a commit, a preedit, a
// deletion or a forwarded key into the connection and send it only when
// fcitx5 next reads from the compositor: an edit made in answer to the
// program, or on a timer, would wait there until the person's next key, and
// be lost once the field went. flush() sends it at once. Where fcitx5 has no
// wayland module (an X11 build) there is nothing to send.
class CompositorConnections {
public:
    explicit CompositorConnections(fcitx::Instance* instance);
    ~CompositorConnections();
    CompositorConnections(const CompositorConnections&) = delete;
    CompositorConnections& operator=(const CompositorConnections&) = delete;

    void flush();

private:
    using Created = std::function<void(const std::string&, wl_display*, fcitx::FocusGroup*)>;
    using Closed = std::function<void(const std::string&, wl_display*)>;

    std::vector<std::pair<std::string, wl_display*>> displays_;
    std::unique_ptr<fcitx::HandlerTableEntry<Created>> created_;
    std::unique_ptr<fcitx::HandlerTableEntry<Closed>> closed_;
};

}  // namespace qm
