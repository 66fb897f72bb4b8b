/*
 * Implements an in-process notification centre. Observers are shared_ptrs in a list guarded by a
 * mutex and matched by name and, optionally, by object pointer. post() copies the matching
 * observers under the lock and calls them outside it. Each observer carries an atomic removed
 * flag, which removeObserver() sets so that a post already holding a copy skips it.
 */
#include "platform/notifications/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace qm {

struct NotificationCenter::Observer {
    std::uint64_t id;
    std::string name;
    const void* object;
    Block block;
    // Written under the lock by removeObserver and read without the lock by post, hence atomic.
    std::atomic<bool> removed{false};
};

namespace {

// Shared by all centres, so a token's id never repeats within the process.
std::atomic<std::uint64_t> nextNotificationObserverId{1};

}  // namespace

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string name, const void* object,
                                                                  Block block)
{
    // The observer is built fully before the lock is taken, keeping the locked section to the
    // push_back.
    auto observer = std::make_shared<Observer>();
    observer->id = nextNotificationObserverId.fetch_add(1);
    observer->name = std::move(name);
    observer->object = object;
    observer->block = std::move(block);
    const ObserverToken token(observer->id);
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
    return token;
}

void NotificationCenter::removeObserver(const ObserverToken& token)
{
    if (!token.isValid()) {
        return;
    }
    std::shared_ptr<Observer> removed;
    {
        std::lock_guard lock(mutex_);
        // Linear search by id; an id not found means the observer was already removed, and nothing
        // happens.
        const auto found = std::find_if(observers_.begin(), observers_.end(),
                                        [&](const auto& observer) { return observer->id == token.id_; });
        if (found == observers_.end()) {
            return;
        }
        removed = std::move(*found);
        observers_.erase(found);
        removed->removed.store(true);
    }
    // `removed` may hold the last reference to the block's captures: they are
    // released here, outside the lock, in case their destructors post.
}

void NotificationCenter::post(const Notification& notification)
{
    // A snapshot: observers added during this post are not called by it, and observers removed
    // meanwhile stay alive until it ends.
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& observer : observers_) {
            if (observer->name == notification.name &&
                (observer->object == nullptr || observer->object == notification.object)) {
                matching.push_back(observer);
            }
        }
    }
    for (const auto& observer : matching) {
        // An earlier observer may have removed this one during this post.
        if (!observer->removed.load() && observer->block) {
            observer->block(notification);
        }
    }
}

void NotificationCenter::post(std::string name, const void* object, UserInfo userInfo)
{
    post(Notification{std::move(name), object, std::move(userInfo)});
}

// Counts by name alone, whatever object each observer was registered with.
std::size_t NotificationCenter::observerCount(std::string_view name) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        observers_.begin(), observers_.end(), [&](const auto& observer) { return observer->name == name; }));
}

}  // namespace qm
