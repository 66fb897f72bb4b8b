#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace qm {

// Waits for an application to show the key just sent to it. It shows the key
// some milliseconds later (more on a busy machine), so the first read of a
// field's text after the key waits for the application's own text event, and
// the first read of its selection for its caret event, for the wait at most.
// Every member is safe from any thread and touches only memory.
class AtSpiKeyEcho {
public:
    // One kind of event a key's echo brings: a text change, or a caret or
    // selection move. Each is told apart, as an application sends a key's
    // caret move after its text change, which a read for the next key's
    // text must not take for that key's echo.
    enum class Kind { text, caret };

    explicit AtSpiKeyEcho(std::chrono::milliseconds wait) : waitMs_(wait.count()) {}

    // A key just went to the focused application; returns when (steady_clock ticks).
    std::int64_t noteKeyDelivered();
    // An application sent an event of `kind`.
    void heard(Kind kind);
    // Waits, once per key, until an event of `kind` came after the last key,
    // or the wait ran out. A text read takes either kind: an application
    // answers a read only after it has handled the whole key, and its text
    // changes are not brought to every process (AtSpiAccessibility). A key
    // that brings neither (a function key) costs one read that wait, once.
    void await(Kind kind);
    void setWait(std::chrono::milliseconds wait) { waitMs_ = wait.count(); }

private:
    struct Echo {
        // steady_clock ticks of the last event of the kind.
        std::atomic<std::int64_t> heardAt{0};
        // Events of the kind heard so far.
        std::atomic<std::uint64_t> count{0};
        // The key whose echo a read already waited for.
        std::atomic<std::int64_t> awaitedFor{0};
    };
    Echo& echoOf(Kind kind) { return kind == Kind::text ? text_ : caret_; }

    // steady_clock ticks of the last key noted.
    std::atomic<std::int64_t> keyDeliveredAt_{0};
    // A text change counts for the last key once text_.count passes this.
    std::atomic<std::uint64_t> textCountBefore_{0};
    Echo text_;
    Echo caret_;
    std::atomic<std::int64_t> waitMs_;
};

}  // namespace qm
