#include "capture/EventTapLifecycle.h"

#include <utility>

#include "base/Log.h"
#include "capture/CaptureFailureNotice.h"
#include "capture/CaptureRouterController.h"
#include "capture/EventTapHops.h"
#include "platform/keyboard/EventTapFactory.h"
#include "platform/keyboard/EventTapRunLoop.h"
#include "platform/keyboard/KeyEvent.h"
#include "platform/keyboard/KeyboardFault.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MainLoop.h"
#include "platform/runtime/ThreadName.h"
#include "platform/workspace/Alert.h"
#include "platform/workspace/AlertPresenter.h"
#include "shell/PermissionsManager.h"

namespace qm {

EventTapLifecycle::EventTapLifecycle(const EventTapServices& services, EventTapHops& hops,
                                     EventTap::Callback callback)
    : services_(services), hops_(hops), callback_(std::move(callback)),
      recovery_(services.tapFactory.makeTapRecovery(
          services.mainLoop,
          SwitchedOffTapRecovery::Hops{
              .onMain = [this](MainLoop::Task task) { hops_.onMain(std::move(task)); },
              .onMainAfter =
                  [this](double seconds, MainLoop::Task task) {
                      return hops_.onMainAfter(seconds, std::move(task));
                  },
              .now = [&clock = services.clock] { return clock.now(); },
              // Run through onMain: guarded, as the router goes with the manager.
              .switchedOff = [&router = services.captureRouter] { router.captureMode().cancel(); },
              .gaveUp = [this] { gaveUp(); },
              .stayedOff =
                  [this] {
                      Log::print(
                          "⚠️ Event tap disabled by user input and re-enable failed — prompting for "
                          "permissions.");
                      showEventTapFailurePrompt();
                  },
          }))
{
}

void EventTapLifecycle::start()
{
    if (!services_.permissions.isAccessibilityTrusted()) {
        Log::print("Accessibility not trusted. Skipping event tap creation.");
        return;
    }
    stop();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(tapLock_);
        generation = ++tapGeneration_;
    }
    services_.tapFactory.setFaultHandler([this](KeyboardFault fault) { handleKeyboardFault(fault); });
    if (!services_.tapFactory.switchesTapsOff()) {
        // Nothing switches this keyboard's tap off, and its callbacks run on
        // the keyboard's own thread: no thread of ours to wait on, no watchdog.
        installTap(generation, nullptr);
        return;
    }
    if (recovery_) {
        // A new start is the user's way back after the tap was given up.
        recovery_->start();
    }
    std::thread thread([this, generation] { runTapThread(generation); });
    {
        std::lock_guard lock(tapLock_);
        tapThread_ = std::move(thread);
    }
}

void EventTapLifecycle::handleKeyboardFault(KeyboardFault fault)
{
    switch (fault) {
    case KeyboardFault::grabReleasedByWatchdog:
        // The key reached the field before the capture road answered: a
        // trigger it completed is not taken out of the field with it.
        Log::print("⚠️ Keyboard: a held key was let go before it was answered; any capture it began is "
                   "cancelled.");
        hops_.onMain([&router = services_.captureRouter] { router.captureMode().cancel(); });
        break;
    case KeyboardFault::connectionLost:
        if (services_.keyboardConnectionLost) {
            hops_.onMain([&lost = services_.keyboardConnectionLost] { lost(); });
            break;
        }
        Log::print("⚠️ Keyboard: the keyboard is gone; no key is seen until Quillmarker starts again.");
        hops_.onMain([&router = services_.captureRouter] { router.captureMode().cancel(); });
        break;
    case KeyboardFault::foreignGrabStarted:
    case KeyboardFault::foreignGrabEnded:
        // Secure input: the keys carry no text meanwhile, and the road passes them.
        break;
    }
}

void EventTapLifecycle::runTapThread(std::uint64_t generation)
{
    // stop() joins this thread (or, called on it, lets it finish on its own
    // after the run loop ends), so this object outlives every use below.
    ThreadName::setCurrent(tapThreadName);
    const auto runLoop = std::make_shared<EventTapRunLoop>();
    if (installTap(generation, runLoop)) {
        runLoop->run();
    }
}

bool EventTapLifecycle::installTap(std::uint64_t generation, const std::shared_ptr<EventTapRunLoop>& runLoop)
{
    auto tap = services_.tapFactory.createTap(EventTap::Placement::headInsert, EventTap::Options::defaultTap,
                                              eventMaskBit(KeyEventType::keyDown), callback_);
    if (!tap) {
        Log::print("Failed to create event tap.");
        showEventTapFailurePrompt();
        return false;
    }
    // Watched and on before anyone can see it: a timeout it hears at once
    // finds the recovery keeping it, and eventTap() never hands out a tap
    // that is not yet working.
    const bool watched = runLoop && recovery_;
    if (watched) {
        recovery_->watch(tap);
    }
    tap->setEnabled(true);
    bool superseded = false;
    {
        std::lock_guard lock(tapLock_);
        superseded = tapGeneration_ != generation;
        if (!superseded) {
            eventTap_ = tap;
            tapRunLoop_ = runLoop;
        }
    }
    if (superseded) {
        // The stop that came first may have cleared the recovery before the
        // watch above; no newer start runs until this thread has ended.
        if (watched) {
            recovery_->watch(nullptr);
        }
        tap->setEnabled(false);
        tap->invalidate();
        return false;
    }
    Log::print(runLoop ? "Event tap successfully started on dedicated background thread."
                       : "Event tap successfully started on the keyboard's own thread.");
    return true;
}

void EventTapLifecycle::stop()
{
    if (recovery_) {
        recovery_->watch(nullptr);
    }
    std::shared_ptr<EventTap> tap;
    std::shared_ptr<EventTapRunLoop> runLoop;
    std::thread thread;
    {
        std::lock_guard lock(tapLock_);
        ++tapGeneration_;
        tap = std::move(eventTap_);
        runLoop = std::move(tapRunLoop_);
        thread = std::move(tapThread_);
        eventTap_.reset();
        tapRunLoop_.reset();
    }
    if (tap) {
        tap->setEnabled(false);
        tap->invalidate();
        services_.tapFactory.setFaultHandler({});
    }
    if (runLoop) {
        runLoop->stop();
    }
    if (thread.joinable()) {
        // A thread not yet past its start finds the newer generation and ends;
        // stop() on the tap thread itself cannot wait for it.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void EventTapLifecycle::handleTimeout()
{
    if (recovery_) {
        recovery_->tapDisabled(KeyEventType::tapDisabledByTimeout);
    }
}

void EventTapLifecycle::handleUserInputDisable()
{
    if (recovery_) {
        recovery_->tapDisabled(KeyEventType::tapDisabledByUserInput);
    }
}

void EventTapLifecycle::gaveUp()
{
    stop();
    hops_.onMain([&router = services_.captureRouter, &center = services_.notificationCenter] {
        router.captureMode().cancel();
        CaptureFailureNotice notice;
        notice.command = "capture";
        notice.detail = detailAfterRepeatedTimeouts;
        notice.informational = true;
        notice.post(center);
    });
}

void EventTapLifecycle::showEventTapFailurePrompt()
{
    hops_.onMain([&alerts = services_.alerts, &permissions = services_.permissions] {
        Alert alert;
        alert.messageText = "Keyboard or Accessibility Access Required";
        alert.informativeText =
            "Quillmarker was unable to start its global keyboard listener.\n\n"
            "This usually means that the desktop did not let it listen to the keyboard, or that the "
            "desktop's accessibility support is off.\n\n"
            "Please open Settings, turn on the desktop's accessibility support for Quillmarker, "
            "then restart the app.";
        alert.alertStyle = Alert::Style::critical;
        alert.addButton("Open Settings");
        alert.addButton("Cancel");
        if (alert.runModal(alerts) == Alert::alertFirstButtonReturn) {
            permissions.openAccessibilitySettings();
        }
    });
}

std::shared_ptr<EventTap> EventTapLifecycle::eventTap() const
{
    std::lock_guard lock(tapLock_);
    return eventTap_;
}

int EventTapLifecycle::consecutiveTimeouts() const
{
    return recovery_ ? recovery_->consecutiveTimeouts() : 0;
}

bool EventTapLifecycle::isTapPermanentlyDisabled() const
{
    return recovery_ && recovery_->gaveUp();
}

}  // namespace qm
