/*
 * Schedules timer and alarm notifications through the user notification centre, lists and cancels
 * the pending ones, and mirrors each in a completion fallback. Each schedule call first passes
 * ensureAuthorization, then builds a request, adds it through addAndVerify, which checks that the
 * centre really holds it, and ends in finishScheduling, which registers the fallback, posts a
 * change notice and reports the identifier and fire date. The replies to requestAuthorization and
 * add are posted to the main loop before they act, and callbacks go through alive_.guard or check
 * an alive_.watch first. Failures reach the caller as exception pointers holding a
 * NotificationSchedulerError or the centre's own error.
 */
#include "targets/NotificationScheduler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "base/Calendar.h"
#include "base/Log.h"
#include "base/UtcTimestamp.h"
#include "base/Uuid.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MainLoop.h"
#include "shell/UpdateNotification.h"
#include "targets/TargetsNotifications.h"
#include "targets/TimerCompletionFallback.h"

namespace qm {

namespace {

constexpr const char* kTimerTitle = "Timer finished";
constexpr const char* kAlarmTitle = "Alarm";
constexpr const char* kUnlabelledTimerBody = "Your timer is done";
constexpr const char* kNotPendingMessage =
    "The notification was not registered. Check that the desktop’s notification service runs and shows "
    "Quillmarker’s notifications.";

using Settings = UserNotificationSettings;

// Only full, provisional and ephemeral grants count; any other status does not.
bool isAuthorized(Settings::AuthorizationStatus status)
{
    return status == Settings::AuthorizationStatus::authorized ||
           status == Settings::AuthorizationStatus::provisional ||
           status == Settings::AuthorizationStatus::ephemeral;
}

// Wraps the scheduler's own error for completions; its constructor keeps the message only for
// schedulingFailed.
std::exception_ptr failure(NotificationSchedulerError::Code code, std::string message = {})
{
    return std::make_exception_ptr(NotificationSchedulerError(code, std::move(message)));
}

// Both times go into each timer and alarm request so listPendingCaptures can read them back before
// falling back to the trigger.
UserInfo captureUserInfo(double scheduledAt, double fireDate)
{
    UserInfo info;
    info.set(TargetsNotifications::scheduledAtKey, scheduledAt);
    info.set(TargetsNotifications::fireAtKey, fireDate);
    return info;
}

// A Double, or a whole number as the platform's number objects also hold.
std::optional<double> userInfoNumber(const UserInfo& info, const std::string& key)
{
    if (const auto value = info.get<double>(key)) {
        return value;
    }
    if (const auto value = info.get<std::int64_t>(key)) {
        return static_cast<double>(*value);
    }
    return std::nullopt;
}

// Every timer and alarm uses the default sound; the category decides how listPendingCaptures
// classifies the request.
NotificationContent content(std::string title, std::string body, std::string category, UserInfo userInfo)
{
    NotificationContent result;
    result.title = std::move(title);
    result.body = std::move(body);
    result.sound = std::string(NotificationContent::defaultSound);
    result.categoryIdentifier = std::move(category);
    result.userInfo = std::move(userInfo);
    return result;
}

// Year to minute in the current calendar and its zone; seconds are not matched.
NotificationTrigger calendarTrigger(double date)
{
    const Calendar calendar = Calendar::current();
    const DateComponents parts = calendar.components(date);
    // Because seconds are not matched, a date such as 10:05:30 would name 10:05, earlier than the
    // date asked for; scheduleAlarm rounds up to the next whole minute before calling this.
    return NotificationTrigger::calendar(
        NotificationTrigger::DateMatch{
            .year = parts.year,
            .month = parts.month,
            .day = parts.day,
            .hour = parts.hour,
            .minute = parts.minute,
            .timeZoneId = calendar.timeZoneId(),
        },
        false);
}

// Prefers the stored scheduledAt value; otherwise, for an interval trigger, subtracts the interval
// from the next fire date, so a 600 s trigger next firing at t = 1000 gives 400. A calendar
// trigger without the stored value gives no start time.
std::optional<double> scheduledAtOf(const UserInfo& info, const std::optional<NotificationTrigger>& trigger,
                                    double now)
{
    if (const auto value = userInfoNumber(info, TargetsNotifications::scheduledAtKey)) {
        return value;
    }
    if (trigger && trigger->kind() == NotificationTrigger::Kind::timeInterval) {
        if (const auto next = trigger->nextTriggerDate(now)) {
            return *next - trigger->timeInterval();
        }
    }
    return std::nullopt;
}

}  // namespace

NotificationScheduler::NotificationScheduler(UserNotificationCenter& center, MainLoop& mainLoop,
                                             const Clock& clock, NotificationCenter& notificationCenter,
                                             TimerCompletionFallback& fallback,
                                             std::function<void()> activateApplication)
    : center_(center), mainLoop_(mainLoop), clock_(clock), notificationCenter_(notificationCenter),
      fallback_(fallback), activateApplication_(std::move(activateApplication))
{
}

// A fresh random UUID string, for callers to pass as a request identifier.
std::string NotificationScheduler::newIdentifier()
{
    return Uuid::random().string();
}

void NotificationScheduler::configureCategories()
{
    // Timer and alarm categories carry no actions; the update category adds one foreground
    // "Restart to Update" action.
    center_.setNotificationCategories({
        NotificationCategory{TargetsNotifications::timerCategory, {}, {}, 0},
        NotificationCategory{TargetsNotifications::alarmCategory, {}, {}, 0},
        NotificationCategory{
            UpdateNotification::categoryId,
            {NotificationCategoryAction{UpdateNotification::restartActionId, "Restart to Update",
                                        NotificationCategoryAction::foreground}},
            {},
            0},
    });
}

void NotificationScheduler::ensureAuthorization(Completion completion)
{
    // Reads the current settings first: a granted status completes at once, failing only when
    // alerts are switched off; any other settled status is permission denied; only an undetermined
    // one leads to a request.
    center_.getNotificationSettings(alive_.guard([this, completion](Settings settings) {
        if (isAuthorized(settings.authorizationStatus)) {
            completion(settings.alertSetting == Settings::Setting::disabled
                           ? failure(NotificationSchedulerError::alertsDisabled)
                           : nullptr);
            return;
        }
        if (settings.authorizationStatus != Settings::AuthorizationStatus::notDetermined) {
            completion(failure(NotificationSchedulerError::permissionDenied));
            return;
        }
        // Called only when a callback was given; the authorization request follows either way.
        if (activateApplication_) {
            activateApplication_();
        }
        // Asks for alert, sound and badge together; after a grant, checkAlertSetting reads the
        // settings again, since alerts may still be off.
        center_.requestAuthorization(
            UserNotificationCenter::alert | UserNotificationCenter::sound | UserNotificationCenter::badge,
            [this, watch = alive_.watch(), completion](bool granted, std::optional<PlatformError> error) {
                // The centre may answer on any thread; the rest runs on the main thread.
                mainLoop_.post([this, watch, completion, granted, error] {
                    // When the watch no longer holds, the reply is dropped and completion is never
                    // called.
                    if (!watch) {
                        return;
                    }
                    if (error) {
                        completion(std::make_exception_ptr(*error));
                    } else if (!granted) {
                        completion(failure(NotificationSchedulerError::permissionDenied));
                    } else {
                        checkAlertSetting(completion);
                    }
                });
            });
    }));
}

// Completes with alertsDisabled when alerts are switched off, and with no error otherwise.
void NotificationScheduler::checkAlertSetting(Completion completion)
{
    center_.getNotificationSettings(alive_.guard([completion](Settings settings) {
        completion(settings.alertSetting == Settings::Setting::disabled
                       ? failure(NotificationSchedulerError::alertsDisabled)
                       : nullptr);
    }));
}

void NotificationScheduler::scheduleTimer(double interval, std::optional<std::string> label,
                                          std::string identifier, ScheduleCompletion completion)
{
    // Nothing is built until authorization passes; an authorization error goes straight to the
    // completion with no result.
    ensureAuthorization(alive_.guard([this, interval, label = std::move(label),
                                      identifier = std::move(identifier),
                                      completion](std::exception_ptr error) {
        if (error) {
            completion(std::nullopt, error);
            return;
        }
        // Shorter timers, zero, negative and NaN all become a minute.
        const double used = interval >= kMinimumLeadTime ? interval : kMinimumLeadTime;
        const double now = clock_.now();
        // The fire date is taken from the clock after authorization, not when scheduleTimer was
        // called, so time spent asking for permission does not shorten the timer.
        const double fireDate = now + used;
        NotificationRequest request;
        request.identifier = identifier;
        // An absent label gives the fixed unlabelled body.
        request.content = content(kTimerTitle, label.value_or(kUnlabelledTimerBody),
                                  TargetsNotifications::timerCategory, captureUserInfo(now, fireDate));
        // An argument the trigger rejects ends the call with schedulingFailed carrying the
        // exception's text; nothing is added.
        try {
            request.trigger = NotificationTrigger::timeInterval(used, false);
        } catch (const std::invalid_argument& invalid) {
            completion(std::nullopt, failure(NotificationSchedulerError::schedulingFailed, invalid.what()));
            return;
        }
        // The request is copied into the callback so finishScheduling can hand its identifier,
        // title and body to the fallback.
        addAndVerify(request, alive_.guard([this, request, used, fireDate,
                                            completion](std::exception_ptr error) {
            if (error) {
                completion(std::nullopt, error);
                return;
            }
            Log::log(fmt::format("⏱️ NotificationScheduler: Timer registered — fires in {:.0f}s at {}",
                                 used, UtcTimestamp::description(fireDate)));
            finishScheduling(request, fireDate, completion);
        }));
    }));
}

void NotificationScheduler::scheduleAlarm(double at, std::string title, std::string identifier,
                                          ScheduleCompletion completion)
{
    ensureAuthorization(alive_.guard([this, at, title = std::move(title), identifier = std::move(identifier),
                                      completion](std::exception_ptr error) {
        if (error) {
            completion(std::nullopt, error);
            return;
        }
        // The negated test also catches NaN: any date less than kMinimumLeadTime ahead, or NaN,
        // moves to exactly that lead from now.
        double fireDate = at;
        if (!(fireDate - clock_.now() >= kMinimumLeadTime)) {
            fireDate = clock_.now() + kMinimumLeadTime;
        }
        // Up to the start of the next minute; the fraction of a second stays.
        const int second = Calendar::current().components(fireDate).second;
        if (second > 0) {
            fireDate += 60 - second;
        }
        const double now = clock_.now();
        NotificationRequest request;
        request.identifier = identifier;
        request.content =
            content(kAlarmTitle, title, TargetsNotifications::alarmCategory, captureUserInfo(now, fireDate));
        try {
            // A rejected date ends the call with schedulingFailed and nothing added, as for
            // timers.
            request.trigger = calendarTrigger(fireDate);
        } catch (const std::invalid_argument& invalid) {
            completion(std::nullopt, failure(NotificationSchedulerError::schedulingFailed, invalid.what()));
            return;
        }
        addAndVerify(request, alive_.guard([this, request, fireDate, completion](std::exception_ptr error) {
            if (error) {
                completion(std::nullopt, error);
                return;
            }
            Log::log(fmt::format("⏰ NotificationScheduler: Alarm registered — fires at {}",
                                 UtcTimestamp::description(fireDate)));
            finishScheduling(request, fireDate, completion);
        }));
    }));
}

void NotificationScheduler::finishScheduling(const NotificationRequest& request, double fireDate,
                                             ScheduleCompletion completion)
{
    // Runs only after the centre confirmed the request pending; the fallback gets the same
    // identifier so cancelPendingCapture can remove both.
    fallback_.schedule(request.identifier, fireDate, request.content.title, request.content.body);
    notificationCenter_.post(TargetsNotifications::scheduledCapturesChanged);
    // Reports the fire date as adjusted above, which for alarms may differ from the date asked
    // for.
    completion(ScheduledNotificationResult{request.identifier, fireDate}, nullptr);
}

void NotificationScheduler::addAndVerify(NotificationRequest request, Completion completion)
{
    const std::string identifier = request.identifier;
    // The identifier is copied before the request is moved into add, since the pending check below
    // needs it.
    center_.add(std::move(request), [this, watch = alive_.watch(), identifier,
                                     completion](std::optional<PlatformError> error) {
        mainLoop_.post([this, watch, identifier, completion, error] {
            if (!watch) {
                return;
            }
            if (error) {
                Log::log(fmt::format("❌ NotificationScheduler: Failed to add notification: {}",
                                     error->localizedDescription()));
                completion(
                    failure(NotificationSchedulerError::schedulingFailed, error->localizedDescription()));
                return;
            }
            // A successful add is checked against the pending list; a request the centre does not
            // hold is reported as schedulingFailed with a hint about the notification service.
            center_.getPendingNotificationRequests(
                alive_.guard([identifier, completion](std::vector<NotificationRequest> pending) {
                    const bool held = std::any_of(pending.begin(), pending.end(), [&](const auto& request) {
                        return request.identifier == identifier;
                    });
                    if (held) {
                        completion(nullptr);
                        return;
                    }
                    Log::log(
                        fmt::format("❌ NotificationScheduler: add() succeeded but request {} is not pending",
                                    identifier));
                    completion(failure(NotificationSchedulerError::schedulingFailed, kNotPendingMessage));
                }));
        });
    });
}

// Keeps only requests in the timer or alarm category; requests in any other category are skipped.
void NotificationScheduler::listPendingCaptures(
    std::function<void(std::vector<PendingScheduledCapture>)> completion)
{
    center_.getPendingNotificationRequests(
        alive_.guard([this, completion](std::vector<NotificationRequest> requests) {
            const double now = clock_.now();
            std::vector<PendingScheduledCapture> captures;
            for (const auto& request : requests) {
                const auto& category = request.content.categoryIdentifier;
                PendingScheduledCapture capture;
                if (category == TargetsNotifications::timerCategory) {
                    capture.kind = PendingScheduledCapture::Kind::timer;
                } else if (category == TargetsNotifications::alarmCategory) {
                    capture.kind = PendingScheduledCapture::Kind::alarm;
                } else {
                    continue;
                }
                capture.id = request.identifier;
                capture.title = request.content.title;
                capture.subtitle = request.content.body;
                // The stored fire time wins; only when it is missing is the trigger's next fire
                // date after now used, and that may be absent too.
                capture.fireDate = userInfoNumber(request.content.userInfo, TargetsNotifications::fireAtKey);
                if (!capture.fireDate && request.trigger) {
                    capture.fireDate = request.trigger->nextTriggerDate(now);
                }
                capture.scheduledAt = scheduledAtOf(request.content.userInfo, request.trigger, now);
                captures.push_back(std::move(capture));
            }
            // Without a fire date: the distant future, so last, in the centre's order.
            std::stable_sort(captures.begin(), captures.end(), [](const auto& a, const auto& b) {
                constexpr double distantFuture = std::numeric_limits<double>::infinity();
                return a.fireDate.value_or(distantFuture) < b.fireDate.value_or(distantFuture);
            });
            completion(std::move(captures));
        }));
}

// Removes the request from the centre and the fallback and posts the change notice; the identifier
// is passed to both as is, with no check that it exists.
void NotificationScheduler::cancelPendingCapture(const std::string& identifier)
{
    center_.removePendingNotificationRequests({identifier});
    fallback_.cancel(identifier);
    notificationCenter_.post(TargetsNotifications::scheduledCapturesChanged);
}

}  // namespace qm
