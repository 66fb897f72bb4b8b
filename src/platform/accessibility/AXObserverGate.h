#pragma once

#include <mutex>
#include <string_view>
#include <utility>

#include "platform/accessibility/AXObserver.h"

namespace qm {

// An observer's gate (AXObserver::setGate), asked from any thread. It is held
// while it runs, so that once set() returns the gate replaced is not running.
class AXObserverGate {
public:
    void set(AXObserver::Gate gate)
    {
        std::lock_guard lock(mutex_);
        gate_ = std::move(gate);
    }

    // True when there is no gate or it lets the change through.
    bool passes(const AXUIElement& element, std::string_view notification) const
    {
        std::lock_guard lock(mutex_);
        return !gate_ || gate_(element, notification);
    }

private:
    mutable std::mutex mutex_;
    AXObserver::Gate gate_;
};

}  // namespace qm
