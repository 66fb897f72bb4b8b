#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/notifications/NotificationCenter.h"
#include "platform/workspace/Workspace.h"

namespace qm {

class Accessibility;
class DesktopDocuments;
class MainLoop;

// The running applications of a Wayland session, where the compositor tells
// an ordinary client nothing of other windows: the frontmost application is
// the one that holds the focus on the accessibility bus (its focused element's,
// else its active window's application), read on a thread of its own when
// told the focus may have moved and a few times a second besides; without a
// bus no application is known to be in front. An application's bundle
// identifier and name are its name on the bus ("gnome-text-editor",
// "Firefox"). Links, files and folders are opened by `documents`.
class WaylandWorkspace final : public Workspace {
public:
    // `focusBus` (may be null) and `documents` must outlive the workspace.
    WaylandWorkspace(MainLoop& mainLoop, DesktopDocuments& documents, RunningApplication current,
                     Accessibility* focusBus);
    ~WaylandWorkspace() override;
    WaylandWorkspace(const WaylandWorkspace&) = delete;
    WaylandWorkspace& operator=(const WaylandWorkspace&) = delete;

    // Any thread, from memory: the frontmost application is read again now.
    void focusMayHaveMoved();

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

    // How often the bus's focus is read when nothing says it moved.
    static constexpr auto rereadInterval = std::chrono::milliseconds(250);

private:
    void run();
    std::optional<RunningApplication> readFrontmost() const;
    void setFrontmost(std::optional<RunningApplication> application);

    MainLoop& mainLoop_;
    DesktopDocuments& documents_;
    RunningApplication current_;
    Accessibility* focusBus_;
    NotificationCenter center_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool reread_ = false;
    bool stopping_ = false;
    std::optional<RunningApplication> frontmost_;
    std::atomic<std::int32_t> frontmostPid_{0};
    std::thread thread_;
};

}  // namespace qm
