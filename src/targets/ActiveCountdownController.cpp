/*
 * Shows the time left on the next pending scheduled capture through a weakly held sink. Each
 * reload asks the scheduler for the pending list without waiting for it. When the list arrives,
 * the controller keeps the first capture whose fire date is still ahead, then followTick starts or
 * stops a repeating one-second timer and renderTick draws. When the shown countdown reaches zero,
 * renderTick clears it and starts a new reload. Every deferred callback is tied to alive_, so one
 * that runs after destruction does nothing.
 */
#include "targets/ActiveCountdownController.h"

#include <cmath>

#include <fmt/format.h>

#include "platform/runtime/Clock.h"
#include "platform/runtime/MainLoop.h"
#include "targets/NotificationScheduler.h"
#include "targets/TargetsNotifications.h"

namespace qm {

ActiveCountdownController::ActiveCountdownController(MainLoop& mainLoop, const Clock& clock,
                                                     NotificationCenter& notificationCenter,
                                                     NotificationScheduler& scheduler)
    : mainLoop_(mainLoop), clock_(clock), notificationCenter_(notificationCenter), scheduler_(scheduler)
{
    observer_ = notificationCenter_.addObserver(TargetsNotifications::scheduledCapturesChanged, nullptr,
                                                [this, watch = alive_.watch()](const Notification&) {
                                                    // Posted on the main thread; the reload starts after the
                                                    // poster is done.
                                                    mainLoop_.post([this, watch] {
                                                        // The controller can be destroyed between the post
                                                        // and the run of this block, so the watch is checked
                                                        // at run time, not when the notification arrives.
                                                        if (watch) {
                                                            reloadFromSystem();
                                                        }
                                                    });
                                                });
}

ActiveCountdownController::~ActiveCountdownController()
{
    // Removing the observer stops new notifications; blocks already posted are covered by the
    // watch.
    notificationCenter_.removeObserver(observer_);
}

void ActiveCountdownController::start()
{
    // The flag is set before the reload, because the reload's own followTick call refuses to start
    // the timer while it is false.
    started_ = true;
    reloadFromSystem();
}

void ActiveCountdownController::followTick()
{
    // The tick runs only while there is a countdown to redraw: with nothing
    // pending the program wakes for nothing.
    if (!started_ || !activeCountdown_) {
        tickTimer_.invalidate();
    } else if (!tickTimer_.isValid()) {
        // The validity check keeps repeated calls to a single timer. The guard drops a tick that
        // fires after the controller is gone.
        tickTimer_ = Timer::scheduledTimer(mainLoop_, 1.0, true, alive_.guard([this] { renderTick(); }));
    }
}

void ActiveCountdownController::attach(std::weak_ptr<CountdownTitleSink> sink)
{
    sink_ = std::move(sink);
    // Drawing at once lets a new sink show the current state without waiting up to a second for
    // the next tick.
    renderTick();
}

std::string ActiveCountdownController::format(double remaining)
{
    // A negative value counts as zero. For example 3723.9 floors to 3723, giving hours 1, minutes
    // 2, seconds 3, so "1:02:03". 299.5 gives "4:59".
    const long long total = static_cast<long long>(std::floor(std::max(0.0, remaining)));
    const long long hours = total / 3600;
    const long long minutes = (total % 3600) / 60;
    const long long seconds = total % 60;
    if (total >= 3600) {
        return fmt::format("{}:{:02}:{:02}", hours, minutes, seconds);
    }
    return fmt::format("{}:{:02}", minutes, seconds);
}

void ActiveCountdownController::reloadFromSystem()
{
    // The pre-increment makes the first generation 1, which is above the starting reloadApplied_
    // of 0.
    const std::uint64_t generation = ++reloadsStarted_;
    scheduler_.listPendingCaptures(
        alive_.guard([this, generation](std::vector<PendingScheduledCapture> pending) {
            // Only a result older than the last applied one is dropped. An older result that
            // arrives first is still applied and is later replaced by the newer one.
            if (generation < reloadApplied_) {
                return;  // a newer list is already shown
            }
            reloadApplied_ = generation;
            const double now = clock_.now();
            activeCountdown_.reset();
            for (const auto& capture : pending) {
                // The first capture in list order with a fire date still ahead wins. Captures
                // without a date, or already due, are skipped.
                if (capture.fireDate && *capture.fireDate - now > 0) {
                    activeCountdown_ = ActiveCountdown{*capture.fireDate, capture.subtitle,
                                                       std::string(capture.kindLabel())};
                    break;
                }
            }
            // The timer is brought in line with the new state before drawing.
            followTick();
            renderTick();
        }));
}

void ActiveCountdownController::renderTick()
{
    const auto sink = sink_.lock();
    if (!sink) {
        return;
    }
    if (!activeCountdown_) {
        clear(*sink);
        return;
    }
    const double remaining = activeCountdown_->fireDate - clock_.now();
    // At zero or below, the countdown is dropped and the timer stopped before the reload, so no
    // tick draws a negative time meanwhile.
    if (remaining <= 0) {
        activeCountdown_.reset();
        followTick();
        clear(*sink);
        // The next pending timer or alarm, if any, takes over.
        reloadFromSystem();
        return;
    }
    const std::string text = format(remaining);
    // The tooltip reads like "<kindLabel>: <subtitle> — 4:59 remaining".
    sink->showCountdown(text, activeCountdown_->kindLabel + ": " + activeCountdown_->subtitle + " — " + text +
                                  " remaining");
}

void ActiveCountdownController::clear(CountdownTitleSink& sink)
{
    // An empty title plus the idle tooltip is the idle state.
    sink.showCountdown("", kIdleToolTip);
}

}  // namespace qm
