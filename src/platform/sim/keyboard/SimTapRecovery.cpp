/*
 * Handles a switched-off event tap on behalf of its owner. start resets the counts and schedules a
 * repeating watchdog on the main thread, and watch sets or clears the tap. tapDisabled first tells
 * the owner through switchedOff. A timeout then gets a delayed re-enable and counts toward giving
 * up; a disable by user input gets an immediate re-enable and a later check. Shared fields are
 * read under mutex_, and main-thread work goes through hops_.
 */
#include "platform/sim/keyboard/SimTapRecovery.h"

#include <utility>

#include <fmt/format.h>

#include "base/Log.h"

namespace qm {

SimTapRecovery::SimTapRecovery(MainLoop& mainLoop, Hops hops) : mainLoop_(mainLoop), hops_(std::move(hops)) {}

void SimTapRecovery::start()
{
    {
        std::lock_guard lock(mutex_);
        gaveUp_ = false;
        consecutiveTimeouts_ = 0;
    }
    hops_.onMain([this] {
        // The timer is a member: it never fires once this object is gone.
        watchdog_ = Timer::scheduledTimer(mainLoop_, watchdogInterval, true, [this] {
            std::shared_ptr<EventTap> tap;
            double lastTimeout = 0;
            {
                std::lock_guard lock(mutex_);
                if (!gaveUp_) {
                    tap = tap_;
                }
                lastTimeout = lastTimeoutAt_;
            }
            // Does nothing when there is no tap, after giving up, or within 2.5 s of the last
            // timeout. For example, a timeout at t=10 keeps the watchdog out until after t=12.5,
            // by which time the 2 s cooldown has already re-enabled the tap.
            if (!tap || hops_.now() - lastTimeout <= watchdogQuietAfterTimeout) {
                return;
            }
            if (!tap->isEnabled()) {
                Log::print("⚠️ Watchdog: Event tap was disabled! Re-enabling...");
                tap->setEnabled(true);
            }
        });
    });
}

void SimTapRecovery::watch(std::shared_ptr<EventTap> tap)
{
    const bool none = tap == nullptr;
    {
        std::lock_guard lock(mutex_);
        tap_ = std::move(tap);
    }
    // Clearing the tap also stops the watchdog, while setting a new tap leaves any running timer
    // as it is.
    if (none) {
        hops_.onMain([this] { watchdog_.invalidate(); });
    }
}

void SimTapRecovery::tapDisabled(KeyEventType reason)
{
    hops_.onMain(hops_.switchedOff);
    if (reason == KeyEventType::tapDisabledByTimeout) {
        timedOut();
    } else {
        disabledByUserInput();
    }
}

void SimTapRecovery::timedOut()
{
    int count = 0;
    {
        std::lock_guard lock(mutex_);
        lastTimeoutAt_ = hops_.now();
        count = ++consecutiveTimeouts_;
    }
    Log::print(fmt::format("Event tap watchdog: Timeout occurred. Count: {}", count));
    // With a limit of 3, the first and second consecutive timeouts each schedule a re-enable after
    // 2 s, and the third gives up. keyDelivered resets the count whenever a key gets through.
    if (count < timeoutsBeforeGivingUp) {
        hops_.onMainAfter(timeoutCooldown, [this] {
            // The re-enable is skipped if recovery gave up or the tap was cleared during the
            // cooldown.
            if (const auto tap = tapToKeep()) {
                tap->setEnabled(true);
                Log::print("Event tap watchdog: Re-enabled tap after 2s cooldown.");
            }
        });
        return;
    }
    Log::print("Event tap watchdog: Disabling event tap permanently due to multiple timeouts to protect "
               "system input stream.");
    {
        std::lock_guard lock(mutex_);
        gaveUp_ = true;
    }
    hops_.gaveUp();
}

void SimTapRecovery::disabledByUserInput()
{
    const auto tap = tapToKeep();
    if (!tap) {
        return;
    }
    tap->setEnabled(true);
    // If the tap is found off again 1 s later, the owner is told through stayedOff.
    hops_.onMainAfter(userInputRecheckDelay, [this] {
        const auto current = tapToKeep();
        if (current && !current->isEnabled()) {
            hops_.stayedOff();
        }
    });
}

std::shared_ptr<EventTap> SimTapRecovery::tapToKeep() const
{
    std::lock_guard lock(mutex_);
    return gaveUp_ ? nullptr : tap_;
}

int SimTapRecovery::consecutiveTimeouts() const
{
    return consecutiveTimeouts_.load();
}

bool SimTapRecovery::gaveUp() const
{
    std::lock_guard lock(mutex_);
    return gaveUp_;
}

}  // namespace qm
