/*
 * Keeps the frontmost application under a mutex and mirrors its process identifier in an atomic,
 * with zero for none, so processIdentifier reads without a lock. A change of process is announced
 * by a task posted to the main loop. That task checks a shared flag, cleared by the destructor,
 * before it touches the centre.
 */
#include "platform/linux/workspace/FrontmostApplicationRecord.h"

#include <string>

#include "platform/notifications/NotificationCenter.h"
#include "platform/runtime/MainLoop.h"
#include "platform/workspace/Workspace.h"

namespace qm {

FrontmostApplicationRecord::FrontmostApplicationRecord(MainLoop& mainLoop, NotificationCenter& center)
    : mainLoop_(mainLoop), center_(center)
{
}

FrontmostApplicationRecord::~FrontmostApplicationRecord()
{
    // Posted tasks hold their own reference to the flag, so they can still read it after the
    // record is gone.
    alive_->store(false);
}

void FrontmostApplicationRecord::set(std::optional<RunningApplication> application, bool announce)
{
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // Only a change of process counts. The same pid with other details updates the record
        // silently; going to or from none counts as a change.
        changed = application != application_ &&
                  (!application || !application_ ||
                   application->processIdentifier != application_->processIdentifier);
        application_ = application;
        processIdentifier_.store(application ? application->processIdentifier : 0);
    }
    if (!changed || !announce || !application) {
        return;
    }
    mainLoop_.post([center = &center_, alive = alive_, running = std::move(*application)] {
        if (!alive->load()) {
            return;
        }
        UserInfo userInfo;
        userInfo.set(std::string(Workspace::applicationUserInfoKey), UserInfo::Value::opaque(running));
        center->post(std::string(Workspace::didActivateApplicationNotification), nullptr,
                     std::move(userInfo));
    });
}

std::optional<RunningApplication> FrontmostApplicationRecord::application() const
{
    std::lock_guard lock(mutex_);
    return application_;
}

std::optional<std::int32_t> FrontmostApplicationRecord::processIdentifier() const
{
    const std::int32_t pid = processIdentifier_.load(std::memory_order_relaxed);
    return pid != 0 ? std::optional(pid) : std::nullopt;
}

}  // namespace qm
