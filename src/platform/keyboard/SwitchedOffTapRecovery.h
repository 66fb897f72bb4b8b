#pragma once

#include <functional>
#include <memory>

#include "platform/keyboard/EventTap.h"
#include "platform/keyboard/KeyEventType.h"
#include "platform/runtime/MainLoop.h"

namespace qm {

// How a keyboard that switches taps off (KeyboardIntent::switchesTapsOff)
// gets a tap back: it switches it on again after a timeout's cooldown, at
// once after a disable by user input, and from a watchdog, and gives it up
// after repeated timeouts. The owner of the tap says what follows for it
// (Hops); the keyboard knows when and how often.
//
// Threads: start() on the main thread; tapDisabled() and keyDelivered() on
// the tap's thread, from its callback, where they never block and send their
// effects on through the hops; the rest on any thread.
class SwitchedOffTapRecovery {
public:
    struct Hops {
        // Runs a task on the main thread while the owner lives; from the tap's
        // callback, once the key in hand has been answered.
        std::function<void(MainLoop::Task)> onMain;
        std::function<ScheduledTask(double seconds, MainLoop::Task)> onMainAfter;
        // The owner's clock, in seconds.
        std::function<double()> now;
        // Main thread: the tap was switched off (what it was doing is lost).
        std::function<void()> switchedOff;
        // The tap's thread: switched off by timeouts too often, the tap is
        // given up until the next start().
        std::function<void()> gaveUp;
        // Main thread: switched off by user input, it stays off.
        std::function<void()> stayedOff;
    };

    virtual ~SwitchedOffTapRecovery() = default;

    // Forgets earlier timeouts and a give-up, and starts the watchdog.
    virtual void start() = 0;
    // The tap to switch on again from now on; nullptr: none (the watchdog stops).
    virtual void watch(std::shared_ptr<EventTap> tap) = 0;
    // Tap callback: the keyboard switched the tap off (`reason`: one of the
    // tap-disabled event types).
    virtual void tapDisabled(KeyEventType reason) = 0;
    // Tap callback, every key-down: a key delivered means the tap works again.
    virtual void keyDelivered() = 0;

    virtual int consecutiveTimeouts() const = 0;
    virtual bool gaveUp() const = 0;
};

}  // namespace qm
