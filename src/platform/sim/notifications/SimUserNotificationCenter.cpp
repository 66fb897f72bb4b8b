/*
 * Simulates the user notification center for tests. All state sits in a shared State guarded by
 * its mutex. Completions and delegate calls run later on the main loop or from schedule_, holding
 * only a weak pointer, so they do nothing once the center is gone. Tests script prompt answers,
 * errors and dropped adds in queues that calls consume in order, then read back what was prompted,
 * delivered, presented and responded to. Requests with a trigger wait in schedule_; those without
 * one are delivered on a zero-delay timer.
 */
#include "platform/sim/notifications/SimUserNotificationCenter.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

namespace qm {

struct SimUserNotificationCenter::State {
    State(MainLoop& loop, const Clock& clock) : loop(loop), clock(clock) {}

    // Any status other than authorized, provisional or ephemeral makes add fail with
    // errorNotificationsNotAllowed.
    bool allowsDelivery() const
    {
        return settings.authorizationStatus == AuthorizationStatus::authorized ||
               settings.authorizationStatus == AuthorizationStatus::provisional ||
               settings.authorizationStatus == AuthorizationStatus::ephemeral;
    }

    MainLoop& loop;
    const Clock& clock;

    mutable std::mutex mutex;
    // Starts undetermined, so the first authorization request shows a prompt and needs a scripted
    // answer.
    UserNotificationSettings settings{AuthorizationStatus::notDetermined,
                                      UserNotificationSettings::Setting::enabled};
    std::deque<bool> promptAnswers;
    std::deque<PlatformError> authorizationErrors;
    std::deque<PlatformError> addErrors;
    // Each dropNextAdd makes one later allowed add report success while keeping nothing.
    int addsToDrop = 0;
    std::vector<AuthorizationOptions> prompts;
    std::vector<NotificationCategory> categories;
    std::vector<UserNotification> delivered;
    // Requests without a trigger, on their way to be delivered at once.
    std::map<std::uint64_t, ScheduledTask> showing;
    // Keys only grow, so a timer that has fired never frees a key that another pending timer uses.
    std::uint64_t nextShowing = 0;
    // The options the delegate chose for each identifier. They are cleared on every new delivery
    // of that identifier.
    std::map<std::string, PresentationOptions> presented;
    std::weak_ptr<UserNotificationCenterDelegate> delegate;
    // While false, deliveries skip the delegate's willPresent.
    bool applicationActive = false;
    int completedResponses = 0;
};

SimUserNotificationCenter::SimUserNotificationCenter(MainLoop& loop, const Clock& clock)
    : state_(std::make_shared<State>(loop, clock)),
      schedule_(loop, clock, [weak = std::weak_ptr<State>(state_)](const UserNotification& notification) {
          deliver(weak, notification);
      })
{
}

SimUserNotificationCenter::~SimUserNotificationCenter()
{
    // Cancels the immediate deliveries still waiting on the loop.
    std::lock_guard lock(state_->mutex);
    for (auto& [key, task] : state_->showing) {
        task.cancel();
    }
}

void SimUserNotificationCenter::requestAuthorization(AuthorizationOptions options,
                                                     AuthorizationCompletion completion)
{
    bool granted = false;
    std::optional<PlatformError> error;
    {
        std::lock_guard lock(state_->mutex);
        auto& status = state_->settings.authorizationStatus;
        // A scripted error is consumed first and wins over the status: the status stays unchanged
        // and granted stays false.
        if (!state_->authorizationErrors.empty()) {
            error = state_->authorizationErrors.front();
            state_->authorizationErrors.pop_front();
        } else if (status == AuthorizationStatus::notDetermined ||
                   status == AuthorizationStatus::provisional) {
            if (state_->promptAnswers.empty()) {
                // The lock guard releases the mutex as this exception unwinds.
                throw std::logic_error(
                    "SimUserNotificationCenter: the notification permission prompt was "
                    "shown, but the test scripted no answer (answerNextAuthorizationPrompt)");
            }
            granted = state_->promptAnswers.front();
            state_->promptAnswers.pop_front();
            state_->prompts.push_back(options);
            status = granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
        } else {
            // Every other status answers without a prompt: true only for authorized and ephemeral,
            // so denied reports false.
            granted = status == AuthorizationStatus::authorized || status == AuthorizationStatus::ephemeral;
        }
    }
    if (completion) {
        // The completion always runs later on the loop, never inside this call.
        state_->loop.post(
            [completion = std::move(completion), granted, error] { completion(granted, error); });
    }
}

void SimUserNotificationCenter::getNotificationSettings(
    std::function<void(UserNotificationSettings)> completion)
{
    // The snapshot is taken now, so a settings change made before the loop runs the completion is
    // not seen.
    const auto snapshot = settings();
    state_->loop.post([completion = std::move(completion), snapshot] { completion(snapshot); });
}

void SimUserNotificationCenter::setNotificationCategories(std::vector<NotificationCategory> categories)
{
    std::lock_guard lock(state_->mutex);
    state_->categories = std::move(categories);
}

void SimUserNotificationCenter::getNotificationCategories(
    std::function<void(std::vector<NotificationCategory>)> completion)
{
    state_->loop.post(
        [completion = std::move(completion), snapshot = categories()] { completion(snapshot); });
}

void SimUserNotificationCenter::add(NotificationRequest request, ErrorCompletion completion)
{
    std::optional<PlatformError> error;
    std::optional<NotificationRequest> showNow;
    {
        std::lock_guard lock(state_->mutex);
        // Checks run in order: a scripted error, then permission, then a scripted drop. An allowed
        // add is scheduled only when none of these applies.
        if (!state_->addErrors.empty()) {
            error = state_->addErrors.front();
            state_->addErrors.pop_front();
        } else if (!state_->allowsDelivery()) {
            error = PlatformError(std::string(errorDomain), errorNotificationsNotAllowed,
                                  "Notifications are not allowed for this application");
        } else if (state_->addsToDrop > 0) {
            --state_->addsToDrop;
        } else if (request.trigger) {
            (void)schedule_.add(std::move(request));  // kept in memory: it cannot fail
        } else {
            // An immediate request first removes any pending triggered request with the same
            // identifier.
            schedule_.remove({request.identifier});
            showNow = std::move(request);
        }
    }
    if (completion) {
        state_->loop.post([completion = std::move(completion), error] { completion(error); });
    }
    if (showNow) {
        // A timer, not a post: the destructor cancels it with the others.
        std::weak_ptr<State> weak = state_;
        std::lock_guard lock(state_->mutex);
        // A key of its own lets the timer erase its entry when it fires.
        const std::uint64_t key = state_->nextShowing++;
        state_->showing[key] = state_->loop.postAfter(0, [weak, key, request = std::move(*showNow)] {
            if (const auto state = weak.lock()) {
                {
                    std::lock_guard lock(state->mutex);
                    // The entry is erased before deliver is called, since deliver takes the mutex
                    // again.
                    state->showing.erase(key);
                }
                // The delivery date is the clock's time when the timer fires, not when add was
                // called.
                deliver(weak, UserNotification{state->clock.now(), request});
            }
        });
    }
}

void SimUserNotificationCenter::deliver(const std::weak_ptr<State>& weak,
                                        const UserNotification& notification)
{
    const auto state = weak.lock();
    if (!state) {
        return;
    }
    const std::string& identifier = notification.request.identifier;
    std::shared_ptr<UserNotificationCenterDelegate> delegate;
    {
        std::lock_guard lock(state->mutex);
        // Delivering an identifier again replaces the old entry, moves it to the end and drops the
        // options presented for the old one.
        std::erase_if(state->delivered,
                      [&](const UserNotification& old) { return old.request.identifier == identifier; });
        state->delivered.push_back(notification);
        state->presented.erase(identifier);
        // The delegate is asked only while the application is active. It is called after the lock
        // is released, since it may call back into the center.
        if (state->applicationActive) {
            delegate = state->delegate.lock();
        }
    }
    if (delegate) {
        // Only options the delegate passes to this handler are stored; if it never calls the
        // handler, presentationOptions stays empty for this identifier.
        delegate->willPresent(notification, [weak, identifier](PresentationOptions options) {
            if (const auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                state->presented[identifier] = options;
            }
        });
    }
}

void SimUserNotificationCenter::getPendingNotificationRequests(
    std::function<void(std::vector<NotificationRequest>)> completion)
{
    state_->loop.post(
        [completion = std::move(completion), snapshot = pendingRequests()] { completion(snapshot); });
}

void SimUserNotificationCenter::removePendingNotificationRequests(const std::vector<std::string>& identifiers)
{
    // Only pending requests are affected; delivered notifications stay.
    schedule_.remove(identifiers);
}

void SimUserNotificationCenter::removeAllPendingNotificationRequests()
{
    schedule_.removeAll();
}

void SimUserNotificationCenter::getDeliveredNotifications(
    std::function<void(std::vector<UserNotification>)> completion)
{
    state_->loop.post(
        [completion = std::move(completion), snapshot = deliveredNotifications()] { completion(snapshot); });
}

void SimUserNotificationCenter::removeDeliveredNotifications(const std::vector<std::string>& identifiers)
{
    std::lock_guard lock(state_->mutex);
    // Identifiers not delivered are ignored.
    std::erase_if(state_->delivered, [&](const UserNotification& item) {
        return std::find(identifiers.begin(), identifiers.end(), item.request.identifier) !=
               identifiers.end();
    });
}

void SimUserNotificationCenter::removeAllDeliveredNotifications()
{
    std::lock_guard lock(state_->mutex);
    state_->delivered.clear();
}

void SimUserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate)
{
    std::lock_guard lock(state_->mutex);
    state_->delegate = std::move(delegate);
}

std::shared_ptr<UserNotificationCenterDelegate> SimUserNotificationCenter::delegate() const
{
    std::lock_guard lock(state_->mutex);
    // Returns nullptr once the delegate has been destroyed.
    return state_->delegate.lock();
}

void SimUserNotificationCenter::setAuthorizationStatus(AuthorizationStatus status)
{
    std::lock_guard lock(state_->mutex);
    state_->settings.authorizationStatus = status;
}

void SimUserNotificationCenter::setAlertSetting(UserNotificationSettings::Setting setting)
{
    std::lock_guard lock(state_->mutex);
    state_->settings.alertSetting = setting;
}

void SimUserNotificationCenter::answerNextAuthorizationPrompt(bool allow)
{
    std::lock_guard lock(state_->mutex);
    state_->promptAnswers.push_back(allow);
}

void SimUserNotificationCenter::failNextAuthorizationRequest(PlatformError error)
{
    std::lock_guard lock(state_->mutex);
    state_->authorizationErrors.push_back(std::move(error));
}

void SimUserNotificationCenter::failNextAdd(PlatformError error)
{
    std::lock_guard lock(state_->mutex);
    state_->addErrors.push_back(std::move(error));
}

void SimUserNotificationCenter::dropNextAdd()
{
    std::lock_guard lock(state_->mutex);
    ++state_->addsToDrop;
}

void SimUserNotificationCenter::setApplicationActive(bool active)
{
    std::lock_guard lock(state_->mutex);
    state_->applicationActive = active;
}

bool SimUserNotificationCenter::respond(const std::string& identifier, const std::string& actionIdentifier)
{
    UserNotificationResponse response;
    {
        std::lock_guard lock(state_->mutex);
        auto found =
            std::find_if(state_->delivered.begin(), state_->delivered.end(),
                         [&](const UserNotification& item) { return item.request.identifier == identifier; });
        // Only delivered notifications can be answered. An unknown identifier returns false and
        // schedules nothing.
        if (found == state_->delivered.end()) {
            return false;
        }
        response = UserNotificationResponse{*found, actionIdentifier};
    }
    std::weak_ptr<State> weak = state_;
    // didReceive runs later on the loop, with whatever delegate is set then, whether or not the
    // application is active. completedResponses counts the times the delegate calls this
    // completion.
    state_->loop.post([weak, response] {
        const auto state = weak.lock();
        if (!state) {
            return;
        }
        std::shared_ptr<UserNotificationCenterDelegate> delegate;
        {
            std::lock_guard lock(state->mutex);
            delegate = state->delegate.lock();
        }
        if (delegate) {
            delegate->didReceive(response, [weak] {
                if (const auto state = weak.lock()) {
                    std::lock_guard lock(state->mutex);
                    ++state->completedResponses;
                }
            });
        }
    });
    return true;
}

UserNotificationSettings SimUserNotificationCenter::settings() const
{
    std::lock_guard lock(state_->mutex);
    return state_->settings;
}

std::vector<NotificationCategory> SimUserNotificationCenter::categories() const
{
    std::lock_guard lock(state_->mutex);
    return state_->categories;
}

std::vector<NotificationRequest> SimUserNotificationCenter::pendingRequests() const
{
    // Pending requests live in schedule_ rather than State, so they are read without the state
    // mutex.
    return schedule_.requests();
}

std::vector<UserNotification> SimUserNotificationCenter::deliveredNotifications() const
{
    std::lock_guard lock(state_->mutex);
    return state_->delivered;
}

std::vector<UserNotificationCenter::AuthorizationOptions>
SimUserNotificationCenter::authorizationPrompts() const
{
    std::lock_guard lock(state_->mutex);
    return state_->prompts;
}

std::optional<SimUserNotificationCenter::PresentationOptions>
SimUserNotificationCenter::presentationOptions(const std::string& identifier) const
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->presented.find(identifier);
    if (found == state_->presented.end()) {
        return std::nullopt;
    }
    // A copy of the options last chosen for this identifier's current delivery.
    return found->second;
}

int SimUserNotificationCenter::completedResponses() const
{
    std::lock_guard lock(state_->mutex);
    return state_->completedResponses;
}

}  // namespace qm
