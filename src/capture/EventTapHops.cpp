#include "capture/EventTapHops.h"

#include <cstddef>
#include <type_traits>

#include "capture/EventTapManagerDelegate.h"

namespace qm {

// What the blocks after every key reach, held by the hops and by each block
// not yet run; the last of them deletes it.
struct EventTapHops::EveryKeyAnchor {
    std::shared_ptr<EventTapCallGate> gate;
    std::function<void(bool)> task;
    std::atomic<std::size_t> holders{1};

    static void release(EveryKeyAnchor* anchor)
    {
        if (anchor->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete anchor;
        }
    }
};

// Two words and trivially copyable: what std::function keeps in place
// instead of allocating. Each block is run once.
struct EventTapHops::EveryKeyBlock {
    EveryKeyAnchor* anchor;
    bool flag;

    void operator()() const
    {
        {
            // Runs after the callback has left the gate: it enters again.
            const EventTapCallGate::Pass pass(*anchor->gate);
            if (pass && anchor->task) {
                anchor->task(flag);
            }
        }
        EveryKeyAnchor::release(anchor);
    }
};

EventTapHops::EventTapHops(EventTapFactory& tapFactory, MainLoop& mainLoop, EventTapManager& manager)
    : tapFactory_(tapFactory), mainLoop_(mainLoop), manager_(manager), everyKey_(new EveryKeyAnchor)
{
    everyKey_->gate = gate_;
}

EventTapHops::~EventTapHops()
{
    EveryKeyAnchor::release(everyKey_);
}

void EventTapHops::setEveryKeyTask(std::function<void(bool flag)> task)
{
    everyKey_->task = std::move(task);
}

void EventTapHops::afterEventEveryKey(bool flag)
{
    static_assert(std::is_trivially_copyable_v<EveryKeyBlock> && sizeof(EveryKeyBlock) <= 2 * sizeof(void*),
                  "a block std::function cannot keep in place would allocate for every key");
    everyKey_->holders.fetch_add(1, std::memory_order_relaxed);
    tapFactory_.performAfterEvent(EveryKeyBlock{everyKey_, flag});
}

void EventTapHops::onMain(std::function<void()> task)
{
    // From the tap callback the main thread is woken once the key has been
    // answered; anywhere else the task is posted at once.
    tapFactory_.performAfterEvent(
        [&loop = mainLoop_, task = alive_.guard(std::move(task))]() mutable { loop.post(std::move(task)); });
}

void EventTapHops::setDelegate(EventTapManagerDelegate* delegate)
{
    delegate_ = delegate;
    delegateFollowsContext_.store(delegate != nullptr && delegate->followsTypingContext(),
                                  std::memory_order_relaxed);
}

ScheduledTask EventTapHops::onMainAfter(double seconds, std::function<void()> task)
{
    return mainLoop_.postAfter(seconds, alive_.guard(std::move(task)));
}

void EventTapHops::callDelegateOnMain(std::function<void(EventTapManagerDelegate&, EventTapManager&)> call)
{
    onMain([this, call = std::move(call)] {
        if (delegate_) {
            call(*delegate_, manager_);
        }
    });
}

}  // namespace qm
