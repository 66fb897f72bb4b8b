#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/workspace/FrontmostApplicationRecord.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/workspace/Workspace.h"

namespace qm {

class DesktopDocuments;
class MainLoop;

// The running applications of an X11 session, from the window manager's
// EWMH properties, on an X connection and a thread of its own. The frontmost
// application is the owner of _NET_ACTIVE_WINDOW (followed through
// PropertyNotify on the root window); a switch passes through None, which is
// no change. Activating an application asks the window manager to activate
// its window; activating this program leaves that to its windows, which take
// the keyboard themselves as they show. Links, files and folders are opened by
// `documents`.
//
// An application here is a process with a managed window: its process
// identifier is the window's _NET_WM_PID, and its bundle identifier and name
// are the class of its WM_CLASS (the second string: "Gedit", "firefox",
// "QmFixture"), which is also what desktop files match as StartupWMClass.
// This program is currentApplication() whatever its windows' class.
//
// A keyboard that judges keys on a thread and a connection of its own hears
// of a switch in order with the keys, this thread at its own pace: a key
// typed just before a switch (a trigger's Space frozen by the keyboard's
// grab) may be judged after this thread heard of it. Given such a keyboard
// (Keys), the window in front is the keyboard's, and a switch changes the
// application in front, and is told, once the keyboard took up the keys
// typed before it: each key is judged with the window and the typing it
// was typed in.
class X11Workspace final : public Workspace {
public:
    struct Keys {
        // The window active as of the keyboard's last event (0: not known).
        std::function<std::uint64_t()> activeWindow;
        // Returns once the keyboard took up the keys typed so far, or gave up waiting.
        std::function<void()> catchUp;
    };

    // Throws XDisplayError when the display cannot be opened.
    static std::unique_ptr<X11Workspace> open(MainLoop& mainLoop, DesktopDocuments& documents,
                                              RunningApplication current, Keys keys = {});
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    NotificationCenter& notificationCenter() override { return center_; }
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    std::optional<std::int32_t> frontmostProcessIdentifier() const override;
    // The active window's X identifier (the keyboard's view, where given).
    std::uint64_t frontmostWindowIdentifier() const override;
    RunningApplication currentApplication() const override { return current_; }
    bool activate(std::int32_t processIdentifier) override;
    bool openURL(std::string_view url) override;
    bool openFile(std::string_view path) override;
    void activateFileViewerSelecting(const std::vector<std::string>& paths) override;

    // The active window's title (_NET_WM_NAME, else WM_NAME) is followed
    // through PropertyNotify on that window, re-armed at each switch. A
    // toolkit that stamps _NET_WM_USER_TIME on the window itself (not on a
    // user-time window) would wake this thread for every key: after such a
    // stamp the window is not followed for 2 s, then its title is read
    // again, so a rename while typing is told up to 2 s late (as when titles
    // were polled) and nothing runs at rest.
    bool announcesWindowTitles() const override { return true; }
    // Read from the X server when asked.
    std::string frontmostWindowTitle() const override;

private:
    X11Workspace(MainLoop& mainLoop, DesktopDocuments& documents, RunningApplication current, void* display,
                 Keys keys);
    void run();
    void readActiveWindow(bool notify);
    void readWatchedTitle();
    void announceTitle(const std::optional<RunningApplication>& application, std::string title, bool notify);
    std::optional<RunningApplication> applicationOf(unsigned long window) const;
    std::string titleOf(unsigned long window) const;

    MainLoop& mainLoop_;
    DesktopDocuments& documents_;
    RunningApplication current_;
    void* display_;
    const Keys keys_;
    NotificationCenter center_;
    FrontmostApplicationRecord frontmost_{mainLoop_, center_};

    // Set before anything else is read of a window that came in front, so
    // that a key typed right after a switch finds it as soon as possible.
    std::atomic<std::uint64_t> activeWindowIdentifier_{0};

    // This thread's (and the constructor's, before it starts): the window
    // whose title is followed and the title last announced of it.
    unsigned long watchedWindow_ = 0;
    std::string announcedTitle_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

    int wakeFd_;
    std::atomic<bool> stopping_{false};
    // Set by Xlib when the X server went away.
    std::atomic<bool> connectionLost_{false};
    std::thread thread_;
};

}  // namespace qm
