/*
 * Workspace backed by the shared SimDesktopState, whose lock guards the application queries and
 * activation. The opened URLs, files, revealed selections, URL handler and window title live here
 * under mutex_ instead. No method holds both locks at once: announceFrontmostWindowTitle releases
 * mutex_ before frontmostApplication takes the state's lock.
 */
#include "platform/sim/workspace/SimWorkspace.h"

#include "platform/notifications/UserInfo.h"
#include "platform/sim/desktop/SimDesktopState.h"

namespace qm {

SimWorkspace::SimWorkspace(std::shared_ptr<SimDesktopState> state, std::int32_t ownPid)
    : state_(std::move(state)), ownPid_(ownPid)
{
}

NotificationCenter& SimWorkspace::notificationCenter()
{
    return state_->workspaceCenter();
}

std::vector<RunningApplication> SimWorkspace::runningApplications() const
{
    const auto lock = state_->lock();
    return state_->runningApplications();
}

std::optional<RunningApplication> SimWorkspace::frontmostApplication() const
{
    const auto lock = state_->lock();
    if (const SimAppRecord* app = state_->application(state_->frontmostPid())) {
        return app->runningApplication();
    }
    return std::nullopt;
}

std::optional<std::int32_t> SimWorkspace::frontmostProcessIdentifier() const
{
    // Without the desktop's lock: the pid is written under it and read as one word.
    const std::int32_t pid = state_->frontmostPid();
    // A pid of 0 means no application is frontmost.
    return pid != 0 ? std::optional(pid) : std::nullopt;
}

RunningApplication SimWorkspace::currentApplication() const
{
    const auto lock = state_->lock();
    if (const SimAppRecord* app = state_->application(ownPid_)) {
        return app->runningApplication();
    }
    // If this process has no record, only its pid is returned.
    return {ownPid_, std::nullopt, std::nullopt};
}

bool SimWorkspace::activate(std::int32_t processIdentifier)
{
    const auto lock = state_->lock();
    return state_->activate(processIdentifier);
}

bool SimWorkspace::openURL(std::string_view url)
{
    std::function<void(std::string_view)> handler;
    bool succeeds = false;
    {
        std::lock_guard lock(mutex_);
        // Every URL is recorded, whether or not a handler exists or opening is set to fail.
        openedURLs_.emplace_back(url);
        handler = urlHandler_;
        succeeds = openSucceeds_;
    }
    // The handler is copied under mutex_ and called after the lock is released, so it can call
    // setURLHandler or openURL without blocking on the same mutex. Its result has no effect on the
    // return value.
    if (handler) {
        handler(url);
    }
    return succeeds;
}

void SimWorkspace::setURLHandler(std::function<void(std::string_view url)> handler)
{
    std::lock_guard lock(mutex_);
    urlHandler_ = std::move(handler);
}

bool SimWorkspace::openFile(std::string_view path)
{
    std::lock_guard lock(mutex_);
    openedFiles_.emplace_back(path);
    return openSucceeds_;
}

void SimWorkspace::activateFileViewerSelecting(const std::vector<std::string>& paths)
{
    std::lock_guard lock(mutex_);
    revealed_.push_back(paths);
}

std::vector<std::string> SimWorkspace::openedURLs() const
{
    std::lock_guard lock(mutex_);
    return openedURLs_;
}

std::vector<std::string> SimWorkspace::openedFiles() const
{
    std::lock_guard lock(mutex_);
    return openedFiles_;
}

std::vector<std::vector<std::string>> SimWorkspace::revealedSelections() const
{
    std::lock_guard lock(mutex_);
    return revealed_;
}

void SimWorkspace::setOpenSucceeds(bool succeeds)
{
    std::lock_guard lock(mutex_);
    openSucceeds_ = succeeds;
}

void SimWorkspace::setAnnouncesWindowTitles(bool announces)
{
    std::lock_guard lock(mutex_);
    announcesWindowTitles_ = announces;
}

bool SimWorkspace::announcesWindowTitles() const
{
    std::lock_guard lock(mutex_);
    return announcesWindowTitles_;
}

std::string SimWorkspace::frontmostWindowTitle() const
{
    std::lock_guard lock(mutex_);
    // The title is kept even while announcing is off, but it reads as empty until announcing is
    // turned on.
    return announcesWindowTitles_ ? frontmostWindowTitle_ : std::string();
}

void SimWorkspace::announceFrontmostWindowTitle(std::string title)
{
    {
        std::lock_guard lock(mutex_);
        frontmostWindowTitle_ = title;
    }
    const auto front = frontmostApplication();
    // With no frontmost application, the title is still stored but nothing is posted.
    if (!front) {
        return;
    }
    UserInfo userInfo;
    // The notification's user info carries the frontmost application as an opaque value, along
    // with the new title.
    userInfo.set(std::string(Workspace::applicationUserInfoKey), UserInfo::Value::opaque(*front));
    userInfo.set(std::string(Workspace::windowTitleUserInfoKey), std::move(title));
    notificationCenter().post(std::string(Workspace::didChangeFrontmostWindowTitleNotification), nullptr,
                              std::move(userInfo));
}

}  // namespace qm
