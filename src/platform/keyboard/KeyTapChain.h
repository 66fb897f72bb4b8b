#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/keyboard/EventTap.h"
#include "platform/keyboard/KeyEvent.h"
#include "platform/keyboard/KeyTap.h"

namespace qm {

// The taps of a keyboard in the order they see keys (EventTapFactory's
// placement order), and the dispatch of a key through them.
//
// The list belongs to the thread that dispatches the keys (the owner: the X
// keyboard's thread, the input method engine's, or whichever thread holds the
// stand-in's stream), which reads it without a lock. Taps are added and
// removed from any thread: the change queues, `wake` (if any) asks the owner
// to take it up, and the owner does so with applyChanges(), never during a
// dispatch, so a tap added or removed by a callback changes the list only
// after the key in hand.
class KeyTapChain {
public:
    using Wake = std::function<void()>;

    explicit KeyTapChain(Wake wake = {}) : wake_(std::move(wake)) {}
    KeyTapChain(const KeyTapChain&) = delete;
    KeyTapChain& operator=(const KeyTapChain&) = delete;

    // Any thread: a new enabled tap, in its place once the owner takes it up.
    std::shared_ptr<KeyTap> add(EventTap::Placement placement, EventTap::Options options, EventMask mask,
                                EventTap::Callback callback);
    void remove(std::shared_ptr<KeyTap> tap);
    // The keyboard is going: changes from now on wake nobody. Returns once no
    // wake is running.
    void detach();

    // Owner thread: the changes queued so far, unless a dispatch is running.
    void applyChanges();
    // Owner thread: hands `event` to the enabled taps that asked for its type,
    // in order, each seeing what the one before passed on; true when one
    // swallowed it. A listen-only tap's answer is ignored.
    bool dispatch(KeyEvent& event);
    // Owner thread: the taps in the list.
    std::size_t size() const { return taps_.size(); }

private:
    struct Change {
        std::shared_ptr<KeyTap> tap;
        std::optional<EventTap::Placement> placement;  // nothing: removed
    };
    void queue(Change change);

    std::mutex wakeMutex_;
    Wake wake_;
    std::mutex changesMutex_;
    std::vector<Change> changes_;
    std::atomic<bool> changed_{false};
    // Owner thread only.
    std::vector<std::shared_ptr<KeyTap>> taps_;
    int dispatching_ = 0;
};

}  // namespace qm
