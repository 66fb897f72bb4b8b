#include "platform/linux/keyboard/X11SyncWaiters.h"

#include "platform/linux/keyboard/X11PostedKeyQueue.h"

namespace qm {

void X11SyncWaiters::answer(Clock::time_point now)
{
    // Looked at after every batch of events: the common case costs one test.
    if (waiting_.empty()) [[likely]] {
        return;
    }
    const bool delivered = !posted_.pending(now);
    std::erase_if(waiting_, [&](const Waiting& sync) {
        if (delivered || now >= sync.until) {
            sync.done->set_value(delivered);
            return true;
        }
        return false;
    });
}

void X11SyncWaiters::failAll()
{
    for (const Waiting& sync : waiting_) {
        sync.done->set_value(false);
    }
    waiting_.clear();
}

std::optional<X11SyncWaiters::Clock::time_point> X11SyncWaiters::nextDeadline() const
{
    std::optional<Clock::time_point> next;
    for (const Waiting& sync : waiting_) {
        if (!next || sync.until < *next) {
            next = sync.until;
        }
    }
    return next;
}

}  // namespace qm
