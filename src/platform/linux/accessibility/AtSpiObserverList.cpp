/*
 * Keeps weak references to observers behind one mutex. `notify` copies out the live observers
 * whose pid matches the element's and calls them after unlocking, so an observer may call back
 * into the list without deadlocking.
 */
#include "platform/linux/accessibility/AtSpiObserverList.h"

#include <algorithm>

#include "platform/accessibility/AXUIElement.h"
#include "platform/linux/accessibility/AtSpiAXObserver.h"

namespace qm {

void AtSpiObserverList::add(const std::shared_ptr<AtSpiAXObserver>& observer)
{
    std::lock_guard lock(mutex_);
    observers_.push_back(observer);
}

void AtSpiObserverList::notify(const AXUIElement& element, std::string_view notification)
{
    std::vector<std::shared_ptr<AtSpiAXObserver>> observers;
    {
        std::lock_guard lock(mutex_);
        // Expired entries are pruned only here; `listensFor` skips them without removing them.
        std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : observers_) {
            if (auto observer = weak.lock(); observer && observer->pid() == element.pid()) {
                observers.push_back(std::move(observer));
            }
        }
    }
    for (const auto& observer : observers) {
        observer->notify(element, notification);
    }
}

bool AtSpiObserverList::listensFor(std::string_view notification)
{
    std::lock_guard lock(mutex_);
    return std::any_of(observers_.begin(), observers_.end(), [notification](const auto& weak) {
        const auto observer = weak.lock();
        return observer && observer->listensFor(notification);
    });
}

}  // namespace qm
