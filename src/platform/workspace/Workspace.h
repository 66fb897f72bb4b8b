#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notifications/NotificationCenter.h"
#include "platform/workspace/RunningApplication.h"

namespace qm {

// The running applications, which one is in front, and opening documents and
// links with the applications that handle them.
class Workspace {
public:
    // Posted on notificationCenter(), on the main thread, after another
    // application became the frontmost one. userInfo[applicationUserInfoKey] is
    // the RunningApplication (an opaque UserInfo value: get<RunningApplication>).
    static constexpr std::string_view didActivateApplicationNotification =
        "NSWorkspaceDidActivateApplicationNotification";
    static constexpr std::string_view applicationUserInfoKey = "NSWorkspaceApplicationKey";
    // Posted on notificationCenter(), on the main thread, by a workspace that
    // announcesWindowTitles(): another window came in front, or the one in
    // front took another title. userInfo[applicationUserInfoKey] is the
    // application that owns the window, userInfo[windowTitleUserInfoKey] its
    // title (a string).
    static constexpr std::string_view didChangeFrontmostWindowTitleNotification =
        "QMWorkspaceDidChangeFrontmostWindowTitleNotification";
    static constexpr std::string_view windowTitleUserInfoKey = "QMWorkspaceWindowTitleKey";

    virtual ~Workspace() = default;

    // The workspace's own notification centre (not the default one).
    virtual NotificationCenter& notificationCenter() = 0;

    virtual std::vector<RunningApplication> runningApplications() const = 0;

    // The application that receives the keyboard, if any. Any thread.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;

    // The process identifier of frontmostApplication(), nothing when none is in
    // front. Any thread; cheap enough to ask for every key.
    virtual std::optional<std::int32_t> frontmostProcessIdentifier() const
    {
        const auto frontmost = frontmostApplication();
        return frontmost ? std::optional(frontmost->processIdentifier) : std::nullopt;
    }

    // The window that receives the keyboard, as a number that differs for
    // every window in front; 0 when none is. Where windows are not told apart,
    // the frontmost application's process identifier. Any thread, from memory
    // only: the key path asks it.
    virtual std::uint64_t frontmostWindowIdentifier() const
    {
        return static_cast<std::uint64_t>(frontmostProcessIdentifier().value_or(0));
    }

    // Whether didChangeFrontmostWindowTitleNotification is posted; where not,
    // a window's title is only known by asking Accessibility.
    virtual bool announcesWindowTitles() const { return false; }

    // The title of the window in front, where announcesWindowTitles(); empty
    // elsewhere.
    virtual std::string frontmostWindowTitle() const { return {}; }

    // This process as a running application.
    virtual RunningApplication currentApplication() const = 0;

    // Brings the application in front. False when it no longer runs. Activating
    // the frontmost application changes nothing and posts nothing.
    virtual bool activate(std::int32_t processIdentifier) = 0;

    // Opens a link ("https:", "x-apple.systempreferences:" ...) with the
    // application that handles it. False when nothing could open it.
    virtual bool openURL(std::string_view url) = 0;

    // Opens a file with its default application. False when that failed.
    virtual bool openFile(std::string_view path) = 0;

    // Shows the files selected in the file manager.
    virtual void activateFileViewerSelecting(const std::vector<std::string>& paths) = 0;
};

}  // namespace qm
