#include "platform/linux/workspace/WaylandWorkspace.h"

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/linux/workspace/DesktopDocuments.h"
#include "platform/runtime/MainLoop.h"
#include "platform/runtime/ThreadName.h"

namespace qm {

WaylandWorkspace::WaylandWorkspace(MainLoop& mainLoop, DesktopDocuments& documents,
                                   RunningApplication current, Accessibility* focusBus)
    : mainLoop_(mainLoop), documents_(documents), current_(std::move(current)), focusBus_(focusBus)
{
    if (focusBus_ != nullptr) {
        thread_ = std::thread(&WaylandWorkspace::run, this);
    }
}

WaylandWorkspace::~WaylandWorkspace()
{
    alive_->store(false);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void WaylandWorkspace::focusMayHaveMoved()
{
    {
        std::lock_guard lock(mutex_);
        reread_ = true;
    }
    wake_.notify_all();
}

void WaylandWorkspace::run()
{
    ThreadName::setCurrent("com.quillmarker.app.workspace");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        reread_ = false;
        lock.unlock();
        setFrontmost(readFrontmost());
        lock.lock();
        wake_.wait_for(lock, rereadInterval, [this] { return stopping_ || reread_; });
    }
}

std::optional<RunningApplication> WaylandWorkspace::readFrontmost() const
{
    AXValue focused;
    if (focusBus_->systemWideElement().copyAttributeValue(AXAttribute::focusedApplication, focused) !=
        AXError::success) {
        return std::nullopt;
    }
    const auto application = focused.asElement();
    if (!application || application->pid() <= 0) {
        return std::nullopt;
    }
    if (application->pid() == current_.processIdentifier) {
        return current_;
    }
    RunningApplication running{application->pid(), std::nullopt, std::nullopt};
    AXValue title;
    if (application->copyAttributeValue(AXAttribute::title, title) == AXError::success) {
        if (auto name = title.asString(); name && !name->empty()) {
            running.bundleIdentifier = *name;
            running.localizedName = std::move(*name);
        }
    }
    return running;
}

void WaylandWorkspace::setFrontmost(std::optional<RunningApplication> application)
{
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed =
            application != frontmost_ &&
            (!application || !frontmost_ || application->processIdentifier != frontmost_->processIdentifier);
        frontmost_ = application;
        frontmostPid_.store(application ? application->processIdentifier : 0);
    }
    if (!changed || !application) {
        return;
    }
    mainLoop_.post([this, alive = alive_, running = *application] {
        if (!alive->load()) {
            return;
        }
        UserInfo userInfo;
        userInfo.set(std::string(Workspace::applicationUserInfoKey), UserInfo::Value::opaque(running));
        center_.post(std::string(Workspace::didActivateApplicationNotification), nullptr,
                     std::move(userInfo));
    });
}

std::vector<RunningApplication> WaylandWorkspace::runningApplications() const
{
    std::vector<RunningApplication> applications{current_};
    if (auto frontmost = frontmostApplication();
        frontmost && frontmost->processIdentifier != current_.processIdentifier) {
        applications.push_back(std::move(*frontmost));
    }
    return applications;
}

std::optional<RunningApplication> WaylandWorkspace::frontmostApplication() const
{
    std::lock_guard lock(mutex_);
    return frontmost_;
}

std::optional<std::int32_t> WaylandWorkspace::frontmostProcessIdentifier() const
{
    const std::int32_t pid = frontmostPid_.load(std::memory_order_relaxed);
    return pid != 0 ? std::optional(pid) : std::nullopt;
}

bool WaylandWorkspace::activate(std::int32_t processIdentifier)
{
    return frontmostProcessIdentifier() == processIdentifier;
}

bool WaylandWorkspace::openURL(std::string_view url)
{
    return documents_.openURL(url);
}

bool WaylandWorkspace::openFile(std::string_view path)
{
    return documents_.openFile(path);
}

void WaylandWorkspace::activateFileViewerSelecting(const std::vector<std::string>& paths)
{
    documents_.reveal(paths);
}

}  // namespace qm
