#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/keyboard/EventTap.h"
#include "platform/keyboard/KeyEventType.h"

namespace qm {

// The taps of an X11 keyboard, in the order they see keys. The list belongs
// to the X thread: adding and removing, from any thread, hand the change to it
// (`toXThread`), so the key path reads it without a lock. A tap switched off
// or invalidated stops at once through its entry's flags.
class X11TapList {
public:
    struct Entry {
        EventTap::Callback callback;
        EventMask mask = 0;
        bool listenOnly = false;
        std::atomic<bool> enabled{true};
        std::atomic<bool> valid{true};
    };
    using Courier = std::function<void(std::function<void()>)>;

    explicit X11TapList(Courier toXThread) : toXThread_(std::move(toXThread)) {}

    void add(std::shared_ptr<Entry> entry, EventTap::Placement placement);
    void remove(std::shared_ptr<Entry> entry);
    // The keyboard is going: later changes go nowhere.
    void detach();

    // X thread only.
    const std::vector<std::shared_ptr<Entry>>& taps() const { return taps_; }
    // Hands `event` to the enabled taps that asked for its type, in order, each
    // seeing what the one before passed on; true when one swallowed it. A tap
    // added or removed by a callback changes the list only after this key.
    // X thread only.
    bool dispatch(KeyEvent& event) const;

private:
    void send(std::function<void()> change);

    std::mutex mutex_;
    Courier toXThread_;
    std::vector<std::shared_ptr<Entry>> taps_;
};

}  // namespace qm
