#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/keyboard/EventTap.h"
#include "platform/keyboard/KeyEventType.h"

namespace qm {

// The taps of an X11 keyboard, in the order they see keys. Adding and removing
// copy the list; the X thread reads the current copy without a lock another
// thread may hold (an atomic load of the list).
class X11TapList {
public:
    struct Entry {
        EventTap::Callback callback;
        EventMask mask = 0;
        bool listenOnly = false;
        std::atomic<bool> enabled{true};
        std::atomic<bool> valid{true};
    };
    using Snapshot = std::shared_ptr<const std::vector<std::shared_ptr<Entry>>>;

    void add(std::shared_ptr<Entry> entry, EventTap::Placement placement);
    void remove(const std::shared_ptr<Entry>& entry);
    Snapshot snapshot() const { return std::atomic_load(&taps_); }

private:
    std::mutex writers_;
    Snapshot taps_ = std::make_shared<const std::vector<std::shared_ptr<Entry>>>();
};

}  // namespace qm
