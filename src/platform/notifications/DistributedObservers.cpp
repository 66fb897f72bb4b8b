/*
 * Keeps a process's distributed-notification observers in a mutex-guarded map keyed by a
 * process-wide increasing id. add() draws an id, and remove() erases by the token's id. deliver()
 * collects the matching ids under the lock, then calls each block with no lock held. It looks each
 * id up again first, so blocks may add or remove observers during a delivery.
 */
#include "platform/notifications/DistributedObservers.h"

#include <atomic>
#include <vector>

namespace qm {

namespace {
// Process-wide, so that a token never names another centre's observer.
std::atomic<std::uint64_t> nextDistributedObserverId{1};
}  // namespace

DistributedObservers::ObserverToken DistributedObservers::add(std::string name,
                                                              std::optional<std::string> object, Block block)
{
    // The id is drawn before taking the lock; because the map sorts by id, delivery order is id
    // order.
    const std::uint64_t id = nextDistributedObserverId.fetch_add(1);
    std::lock_guard lock(mutex_);
    observers_.emplace(
        id, Observer{std::move(name), std::move(object), std::make_shared<Block>(std::move(block))});
    return ObserverToken(id);
}

void DistributedObservers::remove(const ObserverToken& token)
{
    std::shared_ptr<Block> removed;  // declared first: released after the lock
    std::lock_guard lock(mutex_);
    const auto found = observers_.find(token.id());
    if (found != observers_.end()) {
        removed = found->second.block;
        observers_.erase(found);
    }
}

void DistributedObservers::deliver(const Notification& notification) const
{
    std::vector<std::uint64_t> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, observer] : observers_) {
            if (observer.name == notification.name &&
                (!observer.object || observer.object == notification.object)) {
                matching.push_back(id);
            }
        }
    }
    // Each id is looked up again, so an observer removed by an earlier block is skipped.
    for (const std::uint64_t id : matching) {
        std::shared_ptr<Block> block;
        {
            std::lock_guard lock(mutex_);
            const auto found = observers_.find(id);
            if (found == observers_.end()) {
                continue;
            }
            // The shared_ptr copy keeps the block alive for its call even if another thread
            // removes it meanwhile.
            block = found->second.block;
        }
        // An empty Block is skipped instead of being called.
        if (block && *block) {
            (*block)(notification);
        }
    }
}

}  // namespace qm
