#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/workspace/FrontmostApplicationRecord.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/workspace/Workspace.h"

namespace qm {

class AtSpiAccessibility;
class DesktopDocuments;
class MainLoop;

// The running applications of a Wayland session, where the compositor tells
// an ordinary client nothing of other windows: the frontmost application is
// the one that holds the focus on the accessibility bus (its focused element's,
// else its active window's application), followed from the bus's focus and
// window events as they come; without a bus, or while it is off, no
// application is known to be in front. An application's bundle identifier and
// name are its name on the bus ("gnome-text-editor", "Firefox"). Links, files
// and folders are opened by `documents`.
class WaylandWorkspace final : public Workspace {
public:
    // `focusBus` (may be null) and `documents` must outlive the workspace.
    WaylandWorkspace(MainLoop& mainLoop, DesktopDocuments& documents, RunningApplication current,
                     AtSpiAccessibility* focusBus);
    ~WaylandWorkspace() override;
    WaylandWorkspace(const WaylandWorkspace&) = delete;
    WaylandWorkspace& operator=(const WaylandWorkspace&) = delete;

    NotificationCenter& notificationCenter() override { return center_; }
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    std::optional<std::int32_t> frontmostProcessIdentifier() const override;
    RunningApplication currentApplication() const override { return current_; }
    // A Wayland client cannot raise another client's window: the compositor
    // gives the focus only to a window the person or the window's own
    // application activates. False unless `processIdentifier` is already in front.
    bool activate(std::int32_t processIdentifier) override;
    bool openURL(std::string_view url) override;
    bool openFile(std::string_view path) override;
    void activateFileViewerSelecting(const std::vector<std::string>& paths) override;

    // What the focus bus tells, on its thread: the focus came to `pid`'s
    // window (`name`: its name on the bus, may be empty), or to none (0).
    // The application is announced when it differs from the one announced
    // last: the focus moving inside it may pass through no window at all.
    void applicationFocused(std::int32_t pid, const std::string& name);

private:
    DesktopDocuments& documents_;
    RunningApplication current_;
    AtSpiAccessibility* focusBus_;
    NotificationCenter center_;
    FrontmostApplicationRecord frontmost_;
    // The focus bus's thread.
    std::int32_t announcedPid_ = 0;
};

}  // namespace qm
