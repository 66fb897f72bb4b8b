/*
 * Drives ActiveCountdownController through a NotificationScheduler over the simulated notification
 * centre, with the clock and loop advanced only by hand, so every tick and reload happens at a
 * known moment. RecordingSink keeps each title and tooltip in order, and last() reads the newest
 * one. HeldListingCenter wraps the simulated centre and queues each pending-list answer until the
 * test releases it, which lets one test deliver two reloads in the wrong order.
 */
#include "targets/ActiveCountdownController.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/notifications/NotificationCenter.h"
#include "platform/sim/notifications/SimUserNotificationCenter.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "targets/NotificationScheduler.h"
#include "targets/TimerCompletionFallback.h"

namespace qm::test {
namespace {

// One showCountdown call; the defaulted == lets EXPECT_EQ compare whole calls.
struct Shown {
    std::string title;
    std::string toolTip;
    bool operator==(const Shown&) const = default;
};

// Keeps every call in order, so tests can count draws as well as read the latest one.
class RecordingSink final : public CountdownTitleSink {
public:
    void showCountdown(const std::string& title, const std::string& toolTip) override
    {
        shown.push_back({title, toolTip});
    }
    std::vector<Shown> shown;
};

// The stand-in centre, except that listings answer only when the test releases them.
class HeldListingCenter final : public UserNotificationCenter {
public:
    // The inner centre is held by reference and must outlive the wrapper, as the fixture's center
    // does in the test that uses it.
    explicit HeldListingCenter(SimUserNotificationCenter& inner) : inner_(inner) {}

    void
    getPendingNotificationRequests(std::function<void(std::vector<NotificationRequest>)> completion) override
    {
        // The pending list is copied when it is asked for, not when it is released, so held[0]
        // still lists "tea" after "tea" has been cancelled.
        held.push_back([snapshot = inner_.pendingRequests(), completion] { completion(snapshot); });
    }

    // This and every other call below go straight to the inner centre unchanged.
    void requestAuthorization(AuthorizationOptions options, AuthorizationCompletion completion) override
    {
        inner_.requestAuthorization(options, std::move(completion));
    }
    void getNotificationSettings(std::function<void(UserNotificationSettings)> completion) override
    {
        inner_.getNotificationSettings(std::move(completion));
    }
    void setNotificationCategories(std::vector<NotificationCategory> categories) override
    {
        inner_.setNotificationCategories(std::move(categories));
    }
    void getNotificationCategories(std::function<void(std::vector<NotificationCategory>)> completion) override
    {
        inner_.getNotificationCategories(std::move(completion));
    }
    void add(NotificationRequest request, ErrorCompletion completion) override
    {
        inner_.add(std::move(request), std::move(completion));
    }
    void removePendingNotificationRequests(const std::vector<std::string>& identifiers) override
    {
        inner_.removePendingNotificationRequests(identifiers);
    }
    void removeAllPendingNotificationRequests() override { inner_.removeAllPendingNotificationRequests(); }
    void getDeliveredNotifications(std::function<void(std::vector<UserNotification>)> completion) override
    {
        inner_.getDeliveredNotifications(std::move(completion));
    }
    void removeDeliveredNotifications(const std::vector<std::string>& identifiers) override
    {
        inner_.removeDeliveredNotifications(identifiers);
    }
    void removeAllDeliveredNotifications() override { inner_.removeAllDeliveredNotifications(); }
    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) override
    {
        inner_.setDelegate(std::move(delegate));
    }
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const override { return inner_.delegate(); }

    // Calling an entry delivers that answer; calling them in reverse order simulates replies
    // arriving out of order.
    std::vector<std::function<void()>> held;

private:
    SimUserNotificationCenter& inner_;
};

// The countdown over the scheduler and the stand-in notification centre, on
// the manual clock and loop.
class ActiveCountdownControllerTest : public ::testing::Test {
protected:
    ActiveCountdownControllerTest()
    {
        // Every test starts as a user who has authorised notifications with alerts enabled.
        center.setAuthorizationStatus(UserNotificationSettings::AuthorizationStatus::authorized);
        center.setAlertSetting(UserNotificationSettings::Setting::enabled);
    }

    void timer(double seconds, std::optional<std::string> label, const std::string& id)
    {
        // The completion asserts a null error, so a failed schedule fails the test; runUntilIdle
        // then lets the queued work of the add finish.
        scheduler.scheduleTimer(seconds, std::move(label), id,
                                [](auto, auto error) { ASSERT_EQ(error, nullptr); });
        loop.runUntilIdle();
    }

    // "<nothing>" differs from the empty title of the idle state, so a sink that was never drawn
    // cannot pass as idle.
    Shown last() const { return sink->shown.empty() ? Shown{"<nothing>", ""} : sink->shown.back(); }

    // Members are built in declaration order and each later one takes earlier ones, so reordering
    // them would hand out objects not yet constructed.
    SimClock clock;
    SimMainLoop loop{clock};
    NotificationCenter notifications;
    SimUserNotificationCenter center{loop, clock};
    TimerCompletionFallback fallback{loop, clock, notifications, {}};
    NotificationScheduler scheduler{center, loop, clock, notifications, fallback, [] {}};
    ActiveCountdownController countdown{loop, clock, notifications, scheduler};
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(ActiveCountdownControllerTest, FormatsMinutesAndHours)
{
    const struct {
        double remaining;
        const char* text;
    } cases[] = {{299.6, "4:59"},   {3599, "59:59"}, {3600, "1:00:00"},
                 {3723, "1:02:03"}, {0.4, "0:00"},   {90000, "25:00:00"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ActiveCountdownController::format(c.remaining), c.text) << c.remaining;
    }
}

TEST_F(ActiveCountdownControllerTest, ShowsTheNextTimerAndHandsOverWhenItEnds)
{
    countdown.start();
    loop.runUntilIdle();
    // Nothing is drawn before there is somewhere to draw.
    EXPECT_TRUE(sink->shown.empty());
    countdown.attach(sink);
    // Attaching draws at once, and the idle state is an empty title with the tooltip
    // "Quillmarker".
    EXPECT_EQ(last(), (Shown{"", "Quillmarker"}));

    // "//timer 25m tea" and a later one: the 25 minutes count down.
    timer(1500, "tea", "tea");
    timer(3000, std::nullopt, "later");
    loop.runUntilIdle();
    EXPECT_EQ(last(), (Shown{"25:00", "Timer: tea — 25:00 remaining"}));
    // 1500 s shows as 25:00; after 1.4 s, 1498.6 s remain, which shows as 24:59.
    loop.advance(1.4);
    EXPECT_EQ(last(), (Shown{"24:59", "Timer: tea — 24:59 remaining"}));

    // The first ends; the second takes over without anyone asking.
    loop.advance(1500);
    // At 1501.4 s, "later" has 3000 − 1501.4 = 1498.6 s left, hence 24:59 again; it has no label,
    // and "Your timer is done" appears in its place.
    EXPECT_EQ(last(), (Shown{"24:59", "Timer: Your timer is done — 24:59 remaining"}));
    EXPECT_TRUE(countdown.isCounting());

    // Cancelling the shown one clears the title at the next reload.
    scheduler.cancelPendingCapture("later");
    loop.runUntilIdle();
    EXPECT_EQ(last(), (Shown{"", "Quillmarker"}));
    EXPECT_FALSE(countdown.isCounting());
}

TEST_F(ActiveCountdownControllerTest, StartingTwiceKeepsOneTick)
{
    timer(600, "soup", "soup");
    countdown.attach(sink);
    countdown.start();
    // The second start must not add a second one-second tick.
    countdown.start();
    loop.runUntilIdle();
    // Cleared so that only the draws of the next 10 s are counted: ten with one tick, twenty with
    // two.
    sink->shown.clear();
    loop.advance(10);
    // One draw a second, not two.
    EXPECT_EQ(sink->shown.size(), 10u);
}

// With nothing pending nothing wakes the program to redraw; a timer set later
// starts the tick, and its end stops it again.
TEST_F(ActiveCountdownControllerTest, TicksOnlyWhileSomethingCountsDown)
{
    countdown.attach(sink);
    countdown.start();
    loop.runUntilIdle();
    EXPECT_EQ(last(), (Shown{"", "Quillmarker"}));
    // When idle, nothing is due on the loop, so the program is never woken to redraw.
    EXPECT_EQ(loop.nextDueTime(), std::nullopt);

    timer(60, "tea", "tea");
    // 1.1 s into a 60 s timer, 58.9 s remain, which shows as 0:59.
    loop.advance(1.1);
    EXPECT_EQ(last(), (Shown{"0:59", "Timer: tea — 0:59 remaining"}));
    loop.advance(60);
    EXPECT_EQ(last(), (Shown{"", "Quillmarker"}));
    EXPECT_FALSE(countdown.isCounting());
    loop.runUntilIdle();
    // Once the timer has ended and the reload has run, nothing is left due on the loop.
    EXPECT_EQ(loop.nextDueTime(), std::nullopt);
}

TEST_F(ActiveCountdownControllerTest, AnAlarmWhoseTimeHasPassedIsSkipped)
{
    // The centre still lists it (a calendar match a minute back), the timer comes next.
    NotificationRequest passed;
    passed.identifier = "passed";
    passed.content.title = "Alarm";
    passed.content.body = "old";
    passed.content.categoryIdentifier = "QUILLMRKER_ALARM";
    // qm_fireAt a minute back is what makes the alarm stale; the 2099 calendar trigger keeps it
    // listed, so the countdown must go by qm_fireAt.
    passed.content.userInfo.set("qm_fireAt", clock.now() - 60);
    passed.trigger = NotificationTrigger::calendar({.year = 2099, .month = 1, .day = 1}, false);
    center.add(passed);
    timer(600, "soup", "soup");
    countdown.attach(sink);
    countdown.start();
    loop.runUntilIdle();
    // Soup's 600 s shows as 10:00 rather than the passed alarm.
    EXPECT_EQ(last(), (Shown{"10:00", "Timer: soup — 10:00 remaining"}));
}

// Two reloads overlap and answer in the wrong order: the older list, which
// still holds a cancelled timer, must not bring it back.
TEST_F(ActiveCountdownControllerTest, AnOlderListNeverReplacesANewerOne)
{
    HeldListingCenter held{center};
    // A second scheduler and controller over the held centre, sharing the fixture's loop, clock
    // and notifications.
    NotificationScheduler slowScheduler{held, loop, clock, notifications, fallback, [] {}};
    ActiveCountdownController slow{loop, clock, notifications, slowScheduler};
    slow.attach(sink);

    NotificationRequest tea;
    tea.identifier = "tea";
    tea.content.title = "Timer finished";
    tea.content.body = "tea";
    tea.content.categoryIdentifier = "QUILLMRKER_TIMER";
    tea.content.userInfo.set("qm_fireAt", clock.now() + 300);
    tea.trigger = NotificationTrigger::timeInterval(300, false);
    // Added straight to the centre, 300 s ahead, so the scheduler finds it only by listing.
    center.add(tea);
    loop.runUntilIdle();

    slow.start();  // lists "tea"
    slowScheduler.cancelPendingCapture("tea");
    loop.runUntilIdle();  // the change starts a second reload, which lists nothing
    // held[0] answers the reload from start() with "tea"; held[1] answers the reload after the
    // cancel with nothing.
    ASSERT_EQ(held.held.size(), 2u);

    // The newer answer arrives first and shows the idle state.
    held.held[1]();
    EXPECT_EQ(last(), (Shown{"", "Quillmarker"}));
    // The older answer, which still lists "tea", arrives last and must not bring the countdown
    // back.
    held.held[0]();
    EXPECT_EQ(last(), (Shown{"", "Quillmarker"}));
    EXPECT_FALSE(slow.isCounting());
}

}  // namespace
}  // namespace qm::test
