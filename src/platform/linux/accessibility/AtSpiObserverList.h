#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace qm {

class AXUIElement;
class AtSpiAXObserver;

// The observers callers created, held weakly: one that nobody holds any more
// is dropped. Any thread.
class AtSpiObserverList {
public:
    void add(const std::shared_ptr<AtSpiAXObserver>& observer);
    // Tells the observers of `element`'s application, outside the lock.
    void notify(const AXUIElement& element, std::string_view notification);
    // Whether any observer registered `notification` for some element.
    bool listensFor(std::string_view notification);

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<AtSpiAXObserver>> observers_;
};

}  // namespace qm
