#include "platform/linux/keyboard/X11TapList.h"

#include <algorithm>

namespace qm {

void X11TapList::send(std::function<void()> change)
{
    std::lock_guard lock(mutex_);
    if (toXThread_) {
        toXThread_(std::move(change));
    }
}

void X11TapList::add(std::shared_ptr<Entry> entry, EventTap::Placement placement)
{
    send([this, entry = std::move(entry), placement] {
        if (placement == EventTap::Placement::headInsert) {
            taps_.insert(taps_.begin(), entry);
        } else {
            taps_.push_back(entry);
        }
    });
}

void X11TapList::remove(std::shared_ptr<Entry> entry)
{
    send([this, entry = std::move(entry)] {
        taps_.erase(std::remove(taps_.begin(), taps_.end(), entry), taps_.end());
    });
}

void X11TapList::detach()
{
    std::lock_guard lock(mutex_);
    toXThread_ = nullptr;
}

bool X11TapList::dispatch(KeyEvent& event) const
{
    for (const auto& tap : taps_) {
        if (!tap->valid.load(std::memory_order_relaxed) || !tap->enabled.load(std::memory_order_relaxed) ||
            (tap->mask & eventMaskBit(event.type())) == 0) {
            continue;
        }
        std::optional<KeyEvent> answer = tap->callback(event);
        if (tap->listenOnly) {
            continue;
        }
        if (!answer) {
            return true;
        }
        event = *answer;
    }
    return false;
}

}  // namespace qm
