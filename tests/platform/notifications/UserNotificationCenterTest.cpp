/*
 * Checks SimUserNotificationCenter, a simulated user-notification center driven by a SimMainLoop
 * and SimClock. Requests with a trigger wait in a pending list until the clock reaches their fire
 * date, then move to the delivered list. Authorization, settings, categories and responses are
 * answered through completions queued on the loop. The fixture's add() asserts the completion has
 * not run yet, then drains the loop to collect it. Hooks such as answerNextAuthorizationPrompt,
 * failNextAdd and dropNextAdd script the next answer, and RecordingDelegate logs what the center
 * hands its delegate.
 */
#include "platform/sim/notifications/SimUserNotificationCenter.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"

namespace qm {
namespace {

using AuthorizationStatus = UserNotificationSettings::AuthorizationStatus;
using Setting = UserNotificationSettings::Setting;
using Delegate = UserNotificationCenterDelegate;

// Fills title, body, default sound, a category and a qm_fireAt entry, so delivery checks can see
// the content survived. A null trigger makes the request immediate.
NotificationRequest request(std::string identifier, std::optional<NotificationTrigger> trigger)
{
    NotificationRequest result;
    result.identifier = std::move(identifier);
    result.content.title = "Timer finished";
    result.content.body = "tea";
    result.content.sound = std::string(NotificationContent::defaultSound);
    result.content.categoryIdentifier = "QUILLMRKER_TIMER";
    result.content.userInfo.set("qm_fireAt", 1.5);
    result.trigger = std::move(trigger);
    return result;
}

NotificationRequest timer(std::string identifier, double interval, bool repeats = false)
{
    return request(std::move(identifier), NotificationTrigger::timeInterval(interval, repeats));
}

std::vector<std::string> identifiers(const std::vector<NotificationRequest>& requests)
{
    std::vector<std::string> result;
    for (const auto& item : requests) {
        result.push_back(item.identifier);
    }
    return result;
}

std::vector<std::string> identifiers(const std::vector<UserNotification>& notifications)
{
    std::vector<std::string> result;
    for (const auto& item : notifications) {
        result.push_back(item.request.identifier);
    }
    return result;
}

using Ids = std::vector<std::string>;

// Logs each presentation and response and calls the completion at once, answering presentations
// with banner, list and sound.
class RecordingDelegate : public Delegate {
public:
    void willPresent(const UserNotification& notification,
                     std::function<void(PresentationOptions)> completion) override
    {
        presented.push_back(notification);
        completion(Delegate::banner | Delegate::list | Delegate::sound);
    }
    void didReceive(const UserNotificationResponse& response, std::function<void()> completion) override
    {
        responses.push_back(response);
        completion();
    }

    std::vector<UserNotification> presented;
    std::vector<UserNotificationResponse> responses;
};

class UserNotificationCenterTest : public testing::Test {
protected:
    void authorize() { center.setAuthorizationStatus(AuthorizationStatus::authorized); }

    std::optional<PlatformError> add(NotificationRequest item)
    {
        // The nested optional tells "completion not called yet" (empty outer) from "called with no
        // error" (outer holding an empty inner).
        std::optional<std::optional<PlatformError>> answer;
        center.add(std::move(item), [&](std::optional<PlatformError> error) { answer = std::move(error); });
        EXPECT_FALSE(answer) << "completions come later, on the main loop";
        loop.runUntilIdle();
        EXPECT_TRUE(answer) << "add() never completed";
        // If the completion never ran, value_or yields no error, leaving the failure to the EXPECT
        // above.
        return answer.value_or(std::nullopt);
    }

    SimClock clock;
    SimMainLoop loop{clock};
    SimUserNotificationCenter center{loop, clock};
};

TEST_F(UserNotificationCenterTest, AuthorizationRequestsMoveThroughTheUsersDecisions)
{
    struct Case {
        AuthorizationStatus initial;
        std::optional<bool> answer;  // the prompt's answer, when one is shown
        bool granted;
        AuthorizationStatus after;
    };
    // Rows whose status is already decided carry no answer and expect no prompt, and ephemeral
    // counts as granted without one. notDetermined and provisional each show one prompt, and its
    // answer sets the final status.
    const Case cases[] = {
        {AuthorizationStatus::notDetermined, true, true, AuthorizationStatus::authorized},
        {AuthorizationStatus::notDetermined, false, false, AuthorizationStatus::denied},
        {AuthorizationStatus::provisional, true, true, AuthorizationStatus::authorized},
        {AuthorizationStatus::denied, std::nullopt, false, AuthorizationStatus::denied},
        {AuthorizationStatus::authorized, std::nullopt, true, AuthorizationStatus::authorized},
        {AuthorizationStatus::ephemeral, std::nullopt, true, AuthorizationStatus::ephemeral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from status " << static_cast<int>(c.initial));
        // A fresh center per row keeps one row's status and prompt log out of the next; all rows
        // share the fixture's loop.
        SimUserNotificationCenter fresh(loop, clock);
        fresh.setAuthorizationStatus(c.initial);
        if (c.answer) {
            fresh.answerNextAuthorizationPrompt(*c.answer);
        }
        std::optional<bool> granted;
        fresh.requestAuthorization(UserNotificationCenter::alert | UserNotificationCenter::sound,
                                   [&](bool answer, std::optional<PlatformError> error) {
                                       EXPECT_FALSE(error);
                                       granted = answer;
                                   });
        // The completion is queued rather than called inside requestAuthorization.
        EXPECT_FALSE(granted);
        loop.runUntilIdle();
        EXPECT_EQ(granted, c.granted);
        EXPECT_EQ(fresh.settings().authorizationStatus, c.after);
        const auto prompts = fresh.authorizationPrompts();
        EXPECT_EQ(prompts.size(), c.answer ? 1u : 0u);
        if (!prompts.empty()) {
            EXPECT_EQ(prompts[0], UserNotificationCenter::alert | UserNotificationCenter::sound);
        }
    }
}

TEST_F(UserNotificationCenterTest, APromptWithoutAScriptedAnswerFailsAtOnce)
{
    // The fixture's center starts notDetermined, so with no scripted answer the call itself
    // throws, before anything is queued.
    EXPECT_THROW(center.requestAuthorization(UserNotificationCenter::alert, {}), std::logic_error);
}

TEST_F(UserNotificationCenterTest, AFailedAuthorizationRequestPassesItsErrorOn)
{
    center.failNextAuthorizationRequest(PlatformError("UNErrorDomain", 1, "Notifications are not allowed"));
    std::optional<PlatformError> received;
    bool granted = true;
    center.requestAuthorization(UserNotificationCenter::alert,
                                [&](bool answer, std::optional<PlatformError> error) {
                                    granted = answer;
                                    received = error;
                                });
    loop.runUntilIdle();
    // A failed request answers false with the error, leaves the status at notDetermined and
    // records no prompt.
    EXPECT_FALSE(granted);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->code(), 1);
    EXPECT_EQ(center.settings().authorizationStatus, AuthorizationStatus::notDetermined);
    EXPECT_TRUE(center.authorizationPrompts().empty());
}

TEST_F(UserNotificationCenterTest, SettingsReportTheAlertStyleTheUserChose)
{
    authorize();
    center.setAlertSetting(Setting::disabled);
    std::optional<UserNotificationSettings> settings;
    center.getNotificationSettings([&](UserNotificationSettings answer) { settings = answer; });
    loop.runUntilIdle();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->authorizationStatus, AuthorizationStatus::authorized);
    EXPECT_EQ(settings->alertSetting, Setting::disabled);
}

TEST_F(UserNotificationCenterTest, CategoriesAreReplacedAsAWholeSet)
{
    center.setNotificationCategories({{"QUILLMRKER_TIMER", {}, {}, 0}, {"OLD", {}, {}, 0}});
    const NotificationCategory update{
        "QUILLMRKER_UPDATE",
        {{"RESTART_TO_UPDATE", "Restart to Update", NotificationCategoryAction::foreground}},
        {},
        0};
    // The second call replaces the whole set: OLD is gone and the given order is kept, so the
    // update category is second.
    center.setNotificationCategories({{"QUILLMRKER_TIMER", {}, {}, 0}, update});

    std::vector<NotificationCategory> categories;
    center.getNotificationCategories(
        [&](std::vector<NotificationCategory> answer) { categories = std::move(answer); });
    loop.runUntilIdle();
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[1], update);
}

TEST_F(UserNotificationCenterTest, AddingWithoutPermissionIsRefused)
{
    // Both statuses without permission refuse the add with the not-allowed code, and nothing is
    // left pending.
    for (AuthorizationStatus status : {AuthorizationStatus::notDetermined, AuthorizationStatus::denied}) {
        center.setAuthorizationStatus(status);
        const auto error = add(timer("T", 60));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "UNErrorDomain");
        EXPECT_EQ(error->code(), UserNotificationCenter::errorNotificationsNotAllowed);
        EXPECT_TRUE(center.pendingRequests().empty());
    }
}

TEST_F(UserNotificationCenterTest, ATimeIntervalRequestIsDeliveredWhenTheClockReachesItsFireDate)
{
    authorize();
    const double start = clock.now();
    ASSERT_FALSE(add(timer("T", 60)));
    EXPECT_EQ(identifiers(center.pendingRequests()), Ids{"T"});

    // One second short of the fire date nothing is delivered. The next second moves the request
    // from pending to delivered, dated exactly at the fire date.
    loop.advance(59);
    EXPECT_TRUE(center.deliveredNotifications().empty());
    loop.advance(1);
    EXPECT_TRUE(center.pendingRequests().empty());
    const auto delivered = center.deliveredNotifications();
    ASSERT_EQ(identifiers(delivered), Ids{"T"});
    EXPECT_EQ(delivered[0].date, start + 60);
    EXPECT_EQ(delivered[0].request.content.body, "tea");
    EXPECT_EQ(delivered[0].request.content.userInfo.get<double>("qm_fireAt"), 1.5);
}

TEST_F(UserNotificationCenterTest, APendingTriggerStillNamesItsRealFireDate)
{
    authorize();
    const double start = clock.now();
    ASSERT_FALSE(add(timer("T", 300)));
    loop.advance(100);

    std::vector<NotificationRequest> pending;
    center.getPendingNotificationRequests(
        [&](std::vector<NotificationRequest> answer) { pending = std::move(answer); });
    loop.runUntilIdle();
    ASSERT_EQ(pending.size(), 1u);
    ASSERT_TRUE(pending[0].trigger);
    EXPECT_EQ(pending[0].trigger->timeInterval(), 300);
    // A hundred seconds in, the trigger still reports its 300 s interval. Its next date asked from
    // the current clock is start + 300, not start + 100 + 300.
    EXPECT_EQ(pending[0].trigger->nextTriggerDate(clock.now()), start + 300);
}

TEST_F(UserNotificationCenterTest, AddingUnderAPendingIdentifierReplacesTheRequest)
{
    authorize();
    ASSERT_FALSE(add(timer("T", 60)));
    ASSERT_FALSE(add(timer("T", 120)));
    EXPECT_EQ(identifiers(center.pendingRequests()), Ids{"T"});

    // The replaced request would have fired at 60 s; only the 120 s replacement remains.
    loop.advance(60);
    EXPECT_TRUE(center.deliveredNotifications().empty()) << "the replaced request must not fire";
    loop.advance(60);
    EXPECT_EQ(identifiers(center.deliveredNotifications()), Ids{"T"});
}

TEST_F(UserNotificationCenterTest, RemovedRequestsNeverFire)
{
    authorize();
    for (const char* id : {"A", "B", "C"}) {
        ASSERT_FALSE(add(timer(id, 60)));
    }
    // The unknown identifier is ignored and the rest keep their order.
    center.removePendingNotificationRequests({"B", "unknown"});
    EXPECT_EQ(identifiers(center.pendingRequests()), (Ids{"A", "C"}));
    loop.advance(60);
    EXPECT_EQ(identifiers(center.deliveredNotifications()), (Ids{"A", "C"}));

    ASSERT_FALSE(add(timer("D", 60)));
    ASSERT_FALSE(add(timer("E", 90)));
    // D and E would both have come due within the next 100 s.
    center.removeAllPendingNotificationRequests();
    loop.advance(100);
    EXPECT_EQ(identifiers(center.deliveredNotifications()), (Ids{"A", "C"}))
        << "removal leaves delivered ones";
}

TEST_F(UserNotificationCenterTest, ARepeatingRequestFiresEveryIntervalAndStaysPending)
{
    authorize();
    const double start = clock.now();
    ASSERT_FALSE(add(timer("R", 60, true)));
    for (int minute = 1; minute <= 3; ++minute) {
        loop.advance(60);
        const auto delivered = center.deliveredNotifications();
        ASSERT_EQ(delivered.size(), 1u) << "a new delivery replaces the one with the same identifier";
        EXPECT_EQ(delivered[0].date, start + 60 * minute);
        EXPECT_EQ(identifiers(center.pendingRequests()), Ids{"R"});
    }
    // Once removed, the repeating request stops, and the delivered entry keeps the date of its
    // last firing at 180 s.
    center.removePendingNotificationRequests({"R"});
    loop.advance(120);
    EXPECT_EQ(center.deliveredNotifications()[0].date, start + 180);
}

TEST_F(UserNotificationCenterTest, ARequestWithoutTriggerIsDeliveredAtOnce)
{
    authorize();
    ASSERT_FALSE(add(request("QUILLMRKER_APP_UPDATE", std::nullopt)));
    // A request without a trigger skips the pending list and is already delivered once add's
    // completion has run.
    EXPECT_TRUE(center.pendingRequests().empty());
    EXPECT_EQ(identifiers(center.deliveredNotifications()), Ids{"QUILLMRKER_APP_UPDATE"});
}

TEST_F(UserNotificationCenterTest, ACalendarRequestIsDeliveredAtTheMatchingMinute)
{
    authorize();
    // 2023-11-14 22:20 UTC, 400 s after the clock's start.
    const NotificationTrigger::DateMatch match{
        .year = 2023, .month = 11, .day = 14, .hour = 22, .minute = 20, .timeZoneId = "UTC"};
    ASSERT_FALSE(add(request("A", NotificationTrigger::calendar(match, false))));
    // The calendar match falls exactly on the 400th second, so 399 s is one short.
    loop.advance(399);
    EXPECT_TRUE(center.deliveredNotifications().empty());
    loop.advance(1);
    const auto delivered = center.deliveredNotifications();
    ASSERT_EQ(identifiers(delivered), Ids{"A"});
    EXPECT_EQ(delivered[0].date, 1'700'000'400.0);
}

TEST_F(UserNotificationCenterTest, AScriptedAddFailureOrSilentDropKeepsNothing)
{
    authorize();
    center.failNextAdd(PlatformError("UNErrorDomain", 100, "Invalid attachment"));
    const auto error = add(timer("A", 60));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Invalid attachment");

    center.dropNextAdd();
    // dropNextAdd reports success but keeps nothing. The add after it is kept as usual, so each
    // scripted fault lasts for one add only.
    EXPECT_FALSE(add(timer("B", 60))) << "the system reports success";
    EXPECT_TRUE(center.pendingRequests().empty());
    ASSERT_FALSE(add(timer("C", 60)));
    EXPECT_EQ(identifiers(center.pendingRequests()), Ids{"C"});
}

TEST_F(UserNotificationCenterTest, TheDelegateDecidesThePresentationOnlyWhileTheProgramIsFrontmost)
{
    authorize();
    auto delegate = std::make_shared<RecordingDelegate>();
    center.setDelegate(delegate);
    ASSERT_FALSE(add(timer("background", 60)));
    // While the program is not active the delegate is not asked and no presentation options are
    // recorded.
    loop.advance(60);
    EXPECT_TRUE(delegate->presented.empty());
    EXPECT_EQ(center.presentationOptions("background"), std::nullopt);

    center.setApplicationActive(true);
    ASSERT_FALSE(add(timer("front", 60)));
    loop.advance(60);
    ASSERT_EQ(delegate->presented.size(), 1u);
    EXPECT_EQ(delegate->presented[0].request.identifier, "front");
    // 26 is the value recorded from the delegate's banner, list and sound answer.
    EXPECT_EQ(center.presentationOptions("front"), 26u);

    // After the last shared_ptr is dropped the center's delegate reads as null, and delivery still
    // happens without one.
    delegate.reset();
    ASSERT_FALSE(add(timer("after", 60)));
    loop.advance(60);
    EXPECT_EQ(center.delegate(), nullptr) << "the centre does not keep its delegate alive";
    EXPECT_EQ(identifiers(center.deliveredNotifications()), (Ids{"background", "front", "after"}));
}

TEST_F(UserNotificationCenterTest, TheUsersResponseReachesTheDelegateOnTheMainLoop)
{
    authorize();
    auto delegate = std::make_shared<RecordingDelegate>();
    center.setDelegate(delegate);
    ASSERT_FALSE(add(request("U", std::nullopt)));

    // respond() returns false for an identifier never delivered. For a known one it returns true
    // at once but hands the response to the delegate only when the loop runs.
    EXPECT_FALSE(center.respond("unknown", std::string(UserNotificationResponse::defaultActionIdentifier)));
    ASSERT_TRUE(center.respond("U", "RESTART_TO_UPDATE"));
    EXPECT_TRUE(delegate->responses.empty());
    loop.runUntilIdle();
    ASSERT_EQ(delegate->responses.size(), 1u);
    EXPECT_EQ(delegate->responses[0].actionIdentifier, "RESTART_TO_UPDATE");
    EXPECT_EQ(delegate->responses[0].notification.request.identifier, "U");
    // The delegate called its completion, which the center counts.
    EXPECT_EQ(center.completedResponses(), 1);
}

TEST_F(UserNotificationCenterTest, DeliveredNotificationsCanBeRemoved)
{
    authorize();
    ASSERT_FALSE(add(request("A", std::nullopt)));
    ASSERT_FALSE(add(request("B", std::nullopt)));
    center.removeDeliveredNotifications({"A"});
    std::vector<UserNotification> delivered;
    center.getDeliveredNotifications(
        [&](std::vector<UserNotification> answer) { delivered = std::move(answer); });
    loop.runUntilIdle();
    EXPECT_EQ(identifiers(delivered), Ids{"B"});
    center.removeAllDeliveredNotifications();
    EXPECT_TRUE(center.deliveredNotifications().empty());
}

TEST_F(UserNotificationCenterTest, ADestroyedCentreLeavesNoDeliveryBehind)
{
    {
        SimUserNotificationCenter shortLived(loop, clock);
        shortLived.setAuthorizationStatus(AuthorizationStatus::authorized);
        shortLived.add(timer("T", 60));
        shortLived.add(request("now", std::nullopt));
    }
    // Destroying the center must leave nothing queued on the loop, and advancing past the fire
    // date must run nothing, even though both adds were made without completions.
    EXPECT_EQ(loop.pendingCount(), 0u);
    EXPECT_EQ(loop.advance(120), 0u);
}

TEST_F(UserNotificationCenterTest, CallsFromSeveralThreadsAreAnsweredOnTheMainLoop)
{
    authorize();
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::atomic<int> answered{0};
    std::atomic<bool> offMain{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        // Four worker threads each add 25 distinct requests and ask for settings 25 times, never
        // touching the loop themselves.
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                center.add(timer("T" + std::to_string(t) + "-" + std::to_string(i), 60),
                           [&](std::optional<PlatformError> error) {
                               // A completion run off the main thread, or an add that reports an
                               // error, sets the flag, and it stays set.
                               offMain = offMain || !loop.isMainThread() || error.has_value();
                               ++answered;
                           });
                center.getNotificationSettings([&](UserNotificationSettings) {
                    offMain = offMain || !loop.isMainThread();
                    ++answered;
                });
            }
        });
    }
    // The main thread drains the loop until all 200 completions (2 × 4 × 25) have run.
    EXPECT_TRUE(loop.runUntil([&] { return answered.load() == 2 * kThreads * kEach; }));
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_FALSE(offMain);
    // The 100 identifiers are all distinct, so none replaces another.
    EXPECT_EQ(center.pendingRequests().size(), static_cast<std::size_t>(kThreads * kEach));
    loop.advance(60);
    // All 100 share one 60 s interval and are delivered together.
    EXPECT_EQ(center.deliveredNotifications().size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace qm
