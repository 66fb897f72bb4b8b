#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "capture/EventTapServices.h"
#include "platform/keyboard/EventTap.h"
#include "platform/keyboard/KeyboardFault.h"
#include "platform/keyboard/SwitchedOffTapRecovery.h"

namespace qm {

class EventTapHops;
class EventTapRunLoop;

// Keeps the event tap alive: installs it, removes it, hears the keyboard's
// own failures (KeyboardIntent::setFaultHandler), and tells the user when it
// cannot run. On a keyboard that switches taps off (the stand-in desktop's,
// KeyboardIntent::switchesTapsOff) the tap lives on a thread of its own, and
// the keyboard's SwitchedOffTapRecovery switches it on again or gives it up;
// here is only what follows for the capture (the capture cancelled, the
// notice, the failure prompt). Any other keyboard calls the tap on its own
// thread, and none of that runs.
//
// Threads: start() and the failure prompt run on the main thread;
// handleTimeout() and handleUserInputDisable() on the tap's thread, from its
// callback, where they never block and send their effects to the main loop;
// stop() and the getters on any thread.
// Lock: tapLock_ guards the tap objects; it is never held while another lock
// is taken, nor while calling out.
class EventTapLifecycle {
public:
    static constexpr const char* tapThreadName = "com.quillmarker.app.EventTapThread";

    static constexpr const char* detailAfterRepeatedTimeouts =
        "The keyboard listener paused after repeated timeouts. Quit Quillmarker from its status menu "
        "and start it again, then type // again.";

    // `callback` is what every tap installed here calls; it must pass through
    // the hops' gate. Nothing runs until start().
    EventTapLifecycle(const EventTapServices& services, EventTapHops& hops, EventTap::Callback callback);
    EventTapLifecycle(const EventTapLifecycle&) = delete;
    EventTapLifecycle& operator=(const EventTapLifecycle&) = delete;

    // Installs the tap on a new thread (replacing any running one) and starts
    // the watchdog. Needs Accessibility trust; without it nothing happens. A
    // start also lifts a permanent disable and forgets earlier timeouts.
    void start();
    // Removes the tap and ends its thread. Any thread; safe when nothing runs.
    void stop();

    void showEventTapFailurePrompt();

    // Tap callback: the keyboard switched the tap off.
    void handleTimeout();
    void handleUserInputDisable();
    // Tap callback, every key-down: a key delivered means the tap works again.
    void noteKeyDelivered()
    {
        if (recovery_) {
            recovery_->keyDelivered();
        }
    }

    // The installed tap, if any (any thread).
    std::shared_ptr<EventTap> eventTap() const;
    int consecutiveTimeouts() const;
    bool isTapPermanentlyDisabled() const;

private:
    // The tap thread's body.
    void runTapThread(std::uint64_t generation);
    // Creates and enables the tap of `generation` unless a newer start or a
    // stop came first; true when it is in place.
    bool installTap(std::uint64_t generation, const std::shared_ptr<EventTapRunLoop>& runLoop);
    // The keyboard's thread.
    void handleKeyboardFault(KeyboardFault fault);
    // The recovery gave the tap up: the tap's thread.
    void gaveUp();

    const EventTapServices& services_;
    EventTapHops& hops_;
    const EventTap::Callback callback_;
    // Made with this object and kept until it goes; none when the keyboard
    // never switches a tap off.
    const std::unique_ptr<SwitchedOffTapRecovery> recovery_;

    mutable std::mutex tapLock_;
    std::shared_ptr<EventTap> eventTap_;
    std::shared_ptr<EventTapRunLoop> tapRunLoop_;
    std::thread tapThread_;
    std::uint64_t tapGeneration_ = 0;
};

}  // namespace qm
