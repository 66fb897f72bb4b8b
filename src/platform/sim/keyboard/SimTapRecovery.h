#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/keyboard/SwitchedOffTapRecovery.h"
#include "platform/runtime/Timer.h"

namespace qm {

// How the stand-in desktop gets back a tap it switched off, as the system it
// stands in for expects of a program: a timeout's cooldown, then the tap on
// again; given up after repeated timeouts; switched on again at once after a
// disable by user input, and the owner told when it stays off; and a watchdog
// that switches on a tap found off, except just after a timeout.
//
// Lock: mutex_ guards the tap and the counts; it is never held while calling
// out. The watchdog timer is the main thread's.
class SimTapRecovery final : public SwitchedOffTapRecovery {
public:
    static constexpr double watchdogInterval = 3.0;
    // The watchdog leaves the tap alone this long after a timeout, so that it
    // never cuts the timeout cooldown short.
    static constexpr double watchdogQuietAfterTimeout = 2.5;
    static constexpr double timeoutCooldown = 2.0;
    static constexpr int timeoutsBeforeGivingUp = 3;
    static constexpr double userInputRecheckDelay = 1.0;
    // The time of no timeout at all (0001-01-01, in seconds since 1970).
    static constexpr double distantPast = -62135596800.0;

    SimTapRecovery(MainLoop& mainLoop, Hops hops);

    void start() override;
    void watch(std::shared_ptr<EventTap> tap) override;
    void tapDisabled(KeyEventType reason) override;
    void keyDelivered() override
    {
        if (consecutiveTimeouts_.load(std::memory_order_relaxed) != 0) [[unlikely]] {
            consecutiveTimeouts_.store(0, std::memory_order_relaxed);
        }
    }
    int consecutiveTimeouts() const override;
    bool gaveUp() const override;

private:
    void timedOut();
    void disabledByUserInput();
    // The tap, unless given up.
    std::shared_ptr<EventTap> tapToKeep() const;

    MainLoop& mainLoop_;
    const Hops hops_;

    // Read by every key: written under mutex_, except the reset by every key,
    // which needs no lock.
    std::atomic<int> consecutiveTimeouts_{0};

    mutable std::mutex mutex_;
    std::shared_ptr<EventTap> tap_;
    bool gaveUp_ = false;
    double lastTimeoutAt_ = distantPast;

    // Main thread only.
    Timer watchdog_;
};

}  // namespace qm
