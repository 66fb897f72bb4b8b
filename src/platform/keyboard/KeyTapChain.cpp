/*
 * Keeps the ordered tap list for one owner thread: add and remove only queue changes under a mutex
 * and wake the owner, applyChanges folds them into the list between keys, and dispatch walks the
 * list, passing a key from tap to tap.
 */
#include "platform/keyboard/KeyTapChain.h"

#include <algorithm>

namespace qm {

std::shared_ptr<KeyTap> KeyTapChain::add(EventTap::Placement placement, EventTap::Options options,
                                         EventMask mask, EventTap::Callback callback)
{
    auto tap = std::make_shared<KeyTap>();
    tap->callback = std::move(callback);
    tap->mask = mask;
    tap->listenOnly = options == EventTap::Options::listenOnly;
    // The tap is returned before it joins the list, so it sees no key until the owner's next
    // applyChanges.
    queue({tap, placement});
    return tap;
}

void KeyTapChain::remove(std::shared_ptr<KeyTap> tap)
{
    queue({std::move(tap), std::nullopt});
}

void KeyTapChain::queue(Change change)
{
    {
        std::lock_guard lock(changesMutex_);
        changes_.push_back(std::move(change));
        // Set under the lock with release ordering, so applyChanges can skip the lock after its
        // acquire read when nothing is queued.
        changed_.store(true, std::memory_order_release);
    }
    // Not under changesMutex_: the owner takes that one, and a wake may wait
    // for the owner's queue.
    std::lock_guard lock(wakeMutex_);
    if (wake_) {
        wake_();
    }
}

void KeyTapChain::detach()
{
    std::lock_guard lock(wakeMutex_);
    wake_ = nullptr;
}

void KeyTapChain::applyChanges()
{
    // During a dispatch the queue is left alone and changed_ stays true, so the next call after
    // the key takes the changes up.
    if (!changed_.load(std::memory_order_acquire) || dispatching_ != 0) {
        return;
    }
    std::vector<Change> changes;
    {
        std::lock_guard lock(changesMutex_);
        changes.swap(changes_);
        changed_.store(false, std::memory_order_relaxed);
    }
    // Changes apply in queue order; two head inserts, A then B, leave B before A.
    for (auto& change : changes) {
        if (!change.placement) {
            std::erase(taps_, change.tap);
        } else if (*change.placement == EventTap::Placement::headInsert) {
            taps_.insert(taps_.begin(), std::move(change.tap));
        } else {
            taps_.push_back(std::move(change.tap));
        }
    }
}

bool KeyTapChain::dispatch(KeyEvent& event)
{
    // Counted so that a change taken up by a key sent from inside a callback
    // (the stand-in's) never moves the list under this loop.
    struct Dispatching {
        int& depth;
        explicit Dispatching(int& d) : depth(++d) {}
        ~Dispatching() { --depth; }
    } dispatching(dispatching_);
    const EventMask bit = eventMaskBit(event.type());
    for (const auto& tap : taps_) {
        if (!tap->valid.load(std::memory_order_relaxed) || !tap->enabled.load(std::memory_order_relaxed) ||
            (tap->mask & bit) == 0) {
            continue;
        }
        std::optional<KeyEvent> answer = tap->callback(event);
        if (tap->listenOnly) {
            continue;
        }
        if (!answer) {
            // A swallowed key stops here: taps after this one never see it.
            return true;
        }
        event = *answer;
    }
    return false;
}

}  // namespace qm
