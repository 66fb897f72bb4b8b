/*
 * Keeps the taps of every level in one mutex-guarded vector, in the order they see events. It
 * hands out per-level copies, so callbacks can run without the lock.
 */
#include "platform/sim/keyboard/SimEventTapList.h"

#include <algorithm>

namespace qm {

void SimEventTapList::add(std::shared_ptr<SimEventTap::State> tap, EventTap::Placement placement)
{
    std::lock_guard lock(mutex_);
    if (placement == EventTap::Placement::headInsert) {
        // headInsert puts the tap ahead of every tap of every level; any other placement appends
        // it.
        taps_.insert(taps_.begin(), std::move(tap));
    } else {
        taps_.push_back(std::move(tap));
    }
}

void SimEventTapList::remove(const std::shared_ptr<SimEventTap::State>& tap)
{
    std::lock_guard lock(mutex_);
    // Erases every entry sharing this state pointer, so removing a tap that is not listed does
    // nothing.
    std::erase(taps_, tap);
}

std::vector<std::shared_ptr<SimEventTap::State>> SimEventTapList::at(SimTapLevel level) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<SimEventTap::State>> result;
    std::copy_if(taps_.begin(), taps_.end(), std::back_inserter(result),
                 [level](const auto& tap) { return tap->level == level; });
    return result;
}

std::size_t SimEventTapList::size() const
{
    std::lock_guard lock(mutex_);
    return taps_.size();
}

}  // namespace qm
