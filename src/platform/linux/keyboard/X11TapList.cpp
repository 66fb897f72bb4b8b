#include "platform/linux/keyboard/X11TapList.h"

#include <algorithm>

namespace qm {

void X11TapList::add(std::shared_ptr<Entry> entry, EventTap::Placement placement)
{
    std::lock_guard lock(writers_);
    auto taps = std::make_shared<std::vector<std::shared_ptr<Entry>>>(*snapshot());
    if (placement == EventTap::Placement::headInsert) {
        taps->insert(taps->begin(), std::move(entry));
    } else {
        taps->push_back(std::move(entry));
    }
    std::atomic_store(&taps_, Snapshot(std::move(taps)));
}

void X11TapList::remove(const std::shared_ptr<Entry>& entry)
{
    std::lock_guard lock(writers_);
    auto taps = std::make_shared<std::vector<std::shared_ptr<Entry>>>(*snapshot());
    taps->erase(std::remove(taps->begin(), taps->end(), entry), taps->end());
    std::atomic_store(&taps_, Snapshot(std::move(taps)));
}

}  // namespace qm
