/*
 * Tests the user notification center that shows notifications through the desktop notification
 * service over D-Bus and keeps scheduled requests in a JSON schedule file. Each test builds a
 * center with makeCenter, on a private session bus with a simulated clock and loop and a recording
 * delegate. Most tests also add a fake notification server, whose recorded Notify and close calls,
 * and whose emitted action and close signals, are what the tests inspect. Destroying a center and
 * calling makeCenter again models quitting and restarting, with the schedule file carrying
 * requests across. The helpers add, pending and scheduledInFile turn the center's asynchronous
 * callbacks and its file into plain values by pumping the loop and Qt events until an answer
 * arrives.
 */
#include "platform/linux/notifications/DBusUserNotificationCenter.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "base/FileUtil.h"
#include "base/Json.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "support/FakeNotificationServer.h"
#include "support/PrivateDBusDaemon.h"
#include "support/PrivateSessionBus.h"
#include "support/QtTestApplication.h"
#include "support/TempDir.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using Delegate = UserNotificationCenterDelegate;
using test::FakeNotificationServer;

// Records what the center asks of its delegate and answers each call at once, before returning.
class RecordingBusDelegate : public Delegate {
public:
    void willPresent(const UserNotification& notification,
                     std::function<void(PresentationOptions)> completion) override
    {
        presented.push_back(notification.request.identifier);
        // Tests change presentation between requests to control how a frontmost notification is
        // shown.
        completion(presentation);
    }
    void didReceive(const UserNotificationResponse& response, std::function<void()> completion) override
    {
        responses.push_back(response);
        completion();
    }

    PresentationOptions presentation = Delegate::banner | Delegate::list | Delegate::sound;
    std::vector<std::string> presented;
    std::vector<UserNotificationResponse> responses;
};

// Builds a category with one foreground action. The options argument carries category flags such
// as customDismissAction into the response tests.
NotificationCategory updateCategory(unsigned options = 0)
{
    return NotificationCategory{
        "QUILLMRKER_UPDATE",
        {{"RESTART_TO_UPDATE", "Restart to Update", NotificationCategoryAction::foreground}},
        {},
        options};
}

NotificationRequest notificationRequest(std::string identifier, std::optional<NotificationTrigger> trigger,
                                        std::string category = "QUILLMRKER_TIMER")
{
    NotificationRequest result;
    result.identifier = std::move(identifier);
    result.content.title = "Timer finished";
    result.content.body = "tea";
    // The default sound reaches the server as the sound-name hint "message-new-instant", as the
    // first server test checks.
    result.content.sound = std::string(NotificationContent::defaultSound);
    result.content.categoryIdentifier = std::move(category);
    // The stored fire time is fixed whatever trigger the caller passes.
    result.content.userInfo.set("qm_fireAt", SimClock::kDefaultStart + 60);
    result.trigger = std::move(trigger);
    return result;
}

NotificationRequest timerRequest(std::string identifier, double interval)
{
    // Builds a non-repeating interval trigger, so the request fires once, interval seconds after
    // it is added.
    return notificationRequest(std::move(identifier), NotificationTrigger::timeInterval(interval, false));
}

class DBusUserNotificationCenterTest : public ::testing::Test {
protected:
    std::unique_ptr<DBusUserNotificationCenter> makeCenter(QDBusConnection connection, int timeoutMs = 2000)
    {
        // The app name reaches the server as appName. The lambda reads active each time the center
        // asks, so a test can change it after the center exists. timeoutMs bounds how long the
        // center waits for the server.
        auto center = std::make_unique<DBusUserNotificationCenter>(
            loop, clock, connection,
            DBusUserNotificationCenter::Configuration{"Quillmarker", scheduleFile, [this] { return active; },
                                                      timeoutMs});
        // The delegate is set before the center is returned, so no callback can arrive without
        // one.
        center->setDelegate(delegate);
        return center;
    }
    std::unique_ptr<DBusUserNotificationCenter> makeCenter() { return makeCenter(bus.connect()); }

    // Runs the main loop and Qt's events (the bus) until `done`, within a bound.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms)
    {
        return test::pumpQtUntil(
            [&] {
                loop.runUntilIdle();
                return done();
            },
            timeout);
    }
    // Long enough for any stray call or signal to arrive.
    void settle()
    {
        pumpUntil([] { return false; }, 150ms);
    }

    std::optional<PlatformError> add(UserNotificationCenter& center, NotificationRequest item)
    {
        bool done = false;
        std::optional<PlatformError> result;
        center.add(std::move(item), [&](std::optional<PlatformError> error) {
            result = std::move(error);
            done = true;
        });
        // Fails the test if no answer comes within the pump's bound, but still returns what was
        // recorded.
        EXPECT_TRUE(pumpUntil([&] { return done; }));
        return result;
    }

    std::vector<std::string> pending(UserNotificationCenter& center)
    {
        std::optional<std::vector<std::string>> result;
        center.getPendingNotificationRequests([&](std::vector<NotificationRequest> requests) {
            result.emplace();
            for (const auto& item : requests) {
                result->push_back(item.identifier);
            }
        });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        // Without an answer, the placeholder makes any comparison with an expected list fail
        // rather than look empty.
        return result.value_or(std::vector<std::string>{"<no answer>"});
    }

    // Counts the entries in the file's "requests" array. It returns 999 when the file cannot be
    // read, is not JSON, or has no such array, so a missing file never reads as zero.
    std::size_t scheduledInFile()
    {
        std::error_code error;
        const auto text = file::readAll(scheduleFile, error);
        const auto document = text ? json::parse(*text) : std::nullopt;
        const auto* requests = document ? json::arrayAt(*document, "requests") : nullptr;
        return requests ? requests->size() : 999;
    }

    QApplication& application = test::qtApplication();
    test::PrivateSessionBus bus;
    test::TempDir folder;
    // The fixture does not create the data folder. The first add must create it, since the file is
    // later found with one entry.
    std::filesystem::path scheduleFile = folder / "data" / "notification-schedule.json";
    SimClock clock;
    SimMainLoop loop{clock};
    std::shared_ptr<RecordingBusDelegate> delegate = std::make_shared<RecordingBusDelegate>();
    bool active = false;
};

class DBusNotificationsWithServer : public DBusUserNotificationCenterTest {
protected:
    // The server is registered on the bus when the fixture is built, before any center connects.
    FakeNotificationServer server{bus};
};

TEST_F(DBusNotificationsWithServer, ShowsARequestWithoutTriggerWithItsCategorysActions)
{
    auto center = makeCenter();
    center->setNotificationCategories({updateCategory()});
    auto update = notificationRequest("QUILLMRKER_APP_UPDATE", std::nullopt, "QUILLMRKER_UPDATE");
    update.content.title = "Update available";
    update.content.body = "Version 2.0 is ready";

    EXPECT_EQ(add(*center, update), std::nullopt);

    ASSERT_EQ(server.notifyCalls().size(), 1u);
    const auto& call = server.notifyCalls()[0];
    EXPECT_EQ(call.appName, "Quillmarker");
    EXPECT_EQ(call.summary, "Update available");
    EXPECT_EQ(call.body, "Version 2.0 is ready");
    // Actions go to the server as key and label pairs: the default "Open" pair first, then each
    // action of the request's category.
    EXPECT_EQ(call.actions, (QStringList{"default", "Open", "RESTART_TO_UPDATE", "Restart to Update"}));
    EXPECT_EQ(call.hints.value("sound-name").toString(), "message-new-instant");
    // A request without a trigger is shown immediately and never becomes pending.
    EXPECT_TRUE(pending(*center).empty());

    bool listed = false;
    center->getDeliveredNotifications([&](std::vector<UserNotification> delivered) {
        listed = delivered.size() == 1 && delivered[0].request.identifier == "QUILLMRKER_APP_UPDATE";
    });
    EXPECT_TRUE(pumpUntil([&] { return listed; }));
}

TEST_F(DBusNotificationsWithServer, ShowingTheSameIdentifierAgainReplacesTheShownNotification)
{
    auto center = makeCenter();
    add(*center, notificationRequest("same", std::nullopt));
    add(*center, notificationRequest("same", std::nullopt));
    ASSERT_EQ(server.notifyCalls().size(), 2u);
    // The first Notify asks for a new notification (replacesId 0), and the fake server assigns id
    // 1. Showing the same identifier again passes that id, so the server replaces it instead of
    // adding a second one.
    EXPECT_EQ(server.notifyCalls()[0].replacesId, 0u);
    EXPECT_EQ(server.notifyCalls()[1].replacesId, 1u);

    // Removing by identifier maps back to the server's id, closing id 1.
    center->removeDeliveredNotifications({"same"});
    EXPECT_TRUE(pumpUntil([&] { return server.closeCalls().size() == 1; }));
    EXPECT_EQ(server.closeCalls(), std::vector<quint32>{1});
}

TEST_F(DBusNotificationsWithServer, ATimerSurvivesARestartAndIsDeliveredExactlyOnce)
{
    auto center = makeCenter();
    EXPECT_EQ(add(*center, timerRequest("tea", 60)), std::nullopt);
    EXPECT_EQ(pending(*center), std::vector<std::string>{"tea"});
    // The schedule file is readable and writable by its owner only.
    EXPECT_EQ(file::permissions(scheduleFile), mode_t{0600});
    EXPECT_EQ(scheduledInFile(), 1u);

    center.reset();  // the program quits
    // The clock moves 30 s with no center running. Adding 29 s after the restart makes 59 s, one
    // short of the 60 s interval.
    loop.advance(30);
    center = makeCenter();  // and starts again
    EXPECT_EQ(pending(*center), std::vector<std::string>{"tea"});
    loop.advance(29);
    settle();
    EXPECT_TRUE(server.notifyCalls().empty()) << "fired early";

    // By the time the server hears of it, the schedule on disk no longer
    // holds it: a crash from here on cannot bring it back.
    std::optional<std::size_t> scheduledWhenShown;
    server.onNotify = [&] { scheduledWhenShown = scheduledInFile(); };
    // At 60 s the request is due: it is removed from the file first, and only then sent to the
    // server.
    loop.advance(1);  // to the fire date exactly, and no further
    ASSERT_TRUE(pumpUntil([&] { return server.notifyCalls().size() == 1; }));
    EXPECT_EQ(scheduledWhenShown, 0u);
    EXPECT_EQ(server.notifyCalls()[0].summary, "Timer finished");
    EXPECT_EQ(scheduledInFile(), 0u);
    EXPECT_TRUE(pending(*center).empty());

    // After delivery, neither an hour's wait nor a restart brings the request back.
    loop.advance(3600);
    center.reset();
    center = makeCenter();
    loop.advance(3600);
    settle();
    EXPECT_EQ(server.notifyCalls().size(), 1u);
}

TEST_F(DBusNotificationsWithServer, ATimeThatPassedWhileTheProgramWasOffIsDeliveredOnceAtStart)
{
    auto center = makeCenter();
    add(*center, timerRequest("missed", 60));
    add(*center, timerRequest("later", 7200));
    center.reset();

    // clock.advance moves time while no center exists. At restart, "missed" (due at 60 s) is
    // overdue, and "later" (due at 7200 s) still has 3600 s to go.
    clock.advance(3600);
    center = makeCenter();
    ASSERT_TRUE(pumpUntil([&] { return server.notifyCalls().size() == 1; }));
    EXPECT_EQ(pending(*center), std::vector<std::string>{"later"});
    EXPECT_EQ(scheduledInFile(), 1u);

    center.reset();
    // A second restart must not deliver "missed" again.
    center = makeCenter();
    settle();
    EXPECT_EQ(server.notifyCalls().size(), 1u);
    // 3600 s have passed, so 3601 more reaches 7201 s, just past "later"'s 7200 s.
    loop.advance(3601);
    EXPECT_TRUE(pumpUntil([&] { return server.notifyCalls().size() == 2; }));
}

TEST_F(DBusNotificationsWithServer, ARepeatingTriggerStaysScheduledWithItsNextDate)
{
    auto center = makeCenter();
    add(*center, notificationRequest("hourly", NotificationTrigger::timeInterval(3600, true)));
    loop.advance(3600);
    ASSERT_TRUE(pumpUntil([&] { return server.notifyCalls().size() == 1; }));
    // A repeating request stays pending after it fires, with its next date one interval later at
    // 7200 s.
    EXPECT_EQ(pending(*center), std::vector<std::string>{"hourly"});

    center.reset();
    center = makeCenter();
    // After a restart, 3600 + 3599 = 7199 s is one short; the next second delivers the second
    // firing.
    loop.advance(3599);
    settle();
    EXPECT_EQ(server.notifyCalls().size(), 1u);
    loop.advance(1);
    EXPECT_TRUE(pumpUntil([&] { return server.notifyCalls().size() == 2; }));
}

TEST_F(DBusNotificationsWithServer, RemovedRequestsAreNeverDeliveredNorReloaded)
{
    auto center = makeCenter();
    add(*center, timerRequest("a", 60));
    add(*center, timerRequest("b", 120));
    add(*center, timerRequest("c", 180));
    // The unknown identifier is ignored. The remaining requests keep their order.
    center->removePendingNotificationRequests({"a", "unknown"});
    EXPECT_EQ(pending(*center), (std::vector<std::string>{"b", "c"}));

    center.reset();
    center = makeCenter();
    EXPECT_EQ(pending(*center), (std::vector<std::string>{"b", "c"}));
    // At 150 s, "b" (due at 120 s) has fired but "c" (due at 180 s) has not.
    loop.advance(150);
    ASSERT_TRUE(pumpUntil([&] { return server.notifyCalls().size() == 1; }));
    // Removing all pending requests also empties the file, so "c" never fires.
    center->removeAllPendingNotificationRequests();
    EXPECT_TRUE(pending(*center).empty());
    EXPECT_EQ(scheduledInFile(), 0u);
    loop.advance(3600);
    settle();
    EXPECT_EQ(server.notifyCalls().size(), 1u);
}

TEST_F(DBusNotificationsWithServer, ACalendarTriggerFiresAtItsDate)
{
    auto center = makeCenter();
    // 2023-11-14 22:15:00 UTC, a little after the clock's start.
    NotificationTrigger::DateMatch match{.year = 2023, .month = 11, .day = 14, .hour = 22, .minute = 15};
    match.timeZoneId = "UTC";
    // The request is reloaded after a restart and fires exactly 100 s after the clock's start, not
    // one second earlier.
    add(*center,
        notificationRequest("alarm", NotificationTrigger::calendar(match, false), "QUILLMRKER_ALARM"));
    center.reset();
    center = makeCenter();
    loop.advance(99);
    settle();
    EXPECT_TRUE(server.notifyCalls().empty());
    loop.advance(1);
    EXPECT_TRUE(pumpUntil([&] { return server.notifyCalls().size() == 1; }));
}

// What the user does to a shown notification, and what the delegate hears.
struct ResponseCase {
    const char* title;
    unsigned categoryOptions;
    const char* actionKey;  // an action invoked, or nullptr for a close
    // The reason sent with the close signal. In the freedesktop notification spec, 1 means expired
    // and 2 means dismissed by the user.
    quint32 closeReason;
    // The action identifier the delegate should receive, or empty when it should hear nothing.
    std::optional<std::string> heard;
};

class DBusNotificationResponses : public DBusNotificationsWithServer,
                                  public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(DBusNotificationResponses, ReachTheDelegateOnTheMainLoop)
{
    const auto& param = GetParam();
    auto center = makeCenter();
    center->setNotificationCategories({updateCategory(param.categoryOptions)});
    add(*center, notificationRequest("QUILLMRKER_APP_UPDATE", std::nullopt, "QUILLMRKER_UPDATE"));
    ASSERT_EQ(server.notifyCalls().size(), 1u);

    if (param.actionKey) {
        // Steps: an optional action, then a close, then an action for an id this center never
        // showed.
        server.invokeAction(server.lastId(), param.actionKey);
    }
    server.close(server.lastId(), param.closeReason);
    server.invokeAction(server.lastId() + 100, "RESTART_TO_UPDATE");  // someone else's notification
    // Pumping Qt without running the main loop must not reach the delegate, because responses are
    // delivered on the loop.
    test::pumpQtFor(100ms);  // the bus alone, the main loop standing still
    EXPECT_TRUE(delegate->responses.empty()) << "heard outside the main loop";
    if (param.heard) {
        ASSERT_TRUE(pumpUntil([&] { return !delegate->responses.empty(); })) << param.title;
        EXPECT_EQ(delegate->responses[0].actionIdentifier, *param.heard) << param.title;
        EXPECT_EQ(delegate->responses[0].notification.request.identifier, "QUILLMRKER_APP_UPDATE");
    }
    settle();
    // An action followed by a close yields one response. The close adds no dismissal, even when
    // dismissals are requested.
    EXPECT_EQ(delegate->responses.size(), param.heard ? 1u : 0u) << param.title;
}

// The "default" key maps to the default action identifier. A user dismissal is heard only with
// customDismissAction, and an expiry is never heard.
INSTANTIATE_TEST_SUITE_P(
    Cases, DBusNotificationResponses,
    ::testing::Values(ResponseCase{"an action", 0, "RESTART_TO_UPDATE", 2, "RESTART_TO_UPDATE"},
                      ResponseCase{"a click", 0, "default", 2,
                                   std::string(UserNotificationResponse::defaultActionIdentifier)},
                      ResponseCase{"an action, dismissals heard", NotificationCategory::customDismissAction,
                                   "RESTART_TO_UPDATE", 2, "RESTART_TO_UPDATE"},
                      ResponseCase{"a dismissal, heard", NotificationCategory::customDismissAction, nullptr,
                                   2, std::string(UserNotificationResponse::dismissActionIdentifier)},
                      ResponseCase{"a dismissal, not asked for", 0, nullptr, 2, std::nullopt},
                      ResponseCase{"expired", NotificationCategory::customDismissAction, nullptr, 1,
                                   std::nullopt}));

TEST_F(DBusNotificationsWithServer, WhileFrontmostTheDelegateDecidesHowItShows)
{
    // While the program is frontmost, the delegate's willPresent decides how each notification is
    // shown.
    active = true;
    auto center = makeCenter();
    add(*center, notificationRequest("shown", std::nullopt));
    EXPECT_EQ(delegate->presented, std::vector<std::string>{"shown"});
    EXPECT_EQ(server.notifyCalls().size(), 1u);

    delegate->presentation = Delegate::banner;  // no sound
    add(*center, notificationRequest("quiet", std::nullopt));
    ASSERT_EQ(server.notifyCalls().size(), 2u);
    // Presenting as a banner without sound sends the suppress-sound hint.
    EXPECT_TRUE(server.notifyCalls()[1].hints.value("suppress-sound").toBool());

    // With no presentation options the notification is not sent to the server, though willPresent
    // is still called.
    delegate->presentation = 0;
    add(*center, notificationRequest("hidden", std::nullopt));
    settle();
    EXPECT_EQ(server.notifyCalls().size(), 2u);
    EXPECT_EQ(delegate->presented, (std::vector<std::string>{"shown", "quiet", "hidden"}));
}

TEST_F(DBusNotificationsWithServer, AuthorizationIsGrantedWhenTheServerAnswers)
{
    auto center = makeCenter();
    std::optional<bool> granted;
    center->requestAuthorization(UserNotificationCenter::alert,
                                 [&](bool allowed, std::optional<PlatformError> error) {
                                     EXPECT_EQ(error, std::nullopt);
                                     granted = allowed;
                                 });
    ASSERT_TRUE(pumpUntil([&] { return granted.has_value(); }));
    EXPECT_TRUE(*granted);

    std::optional<UserNotificationSettings> settings;
    center->getNotificationSettings([&](UserNotificationSettings value) { settings = value; });
    ASSERT_TRUE(pumpUntil([&] { return settings.has_value(); }));
    // When the server answers, the settings report authorized with alerts enabled.
    EXPECT_EQ(*settings, (UserNotificationSettings{UserNotificationSettings::AuthorizationStatus::authorized,
                                                   UserNotificationSettings::Setting::enabled}));
}

struct MarkupCase {
    QStringList capabilities;
    QString body;
};

class DBusNotificationMarkup : public DBusUserNotificationCenterTest,
                               public ::testing::WithParamInterface<MarkupCase> {};

TEST_P(DBusNotificationMarkup, TheBodyReachesTheUserAsTyped)
{
    // The server is built here, with the case's capabilities, instead of in the fixture.
    FakeNotificationServer server(bus, GetParam().capabilities);
    auto center = makeCenter();
    auto item = notificationRequest("tea", std::nullopt);
    item.content.body = "tea & <b>biscuits</b>";
    EXPECT_EQ(add(*center, item), std::nullopt);
    ASSERT_EQ(server.notifyCalls().size(), 1u);
    EXPECT_EQ(server.notifyCalls()[0].body, GetParam().body);
}

// Without "body-markup" the body goes out unchanged. With it, the body is escaped (& becomes
// &amp;, < and > become &lt; and &gt;) so the server shows the literal text.
INSTANTIATE_TEST_SUITE_P(Cases, DBusNotificationMarkup,
                         ::testing::Values(MarkupCase{{"actions", "body"}, "tea & <b>biscuits</b>"},
                                           MarkupCase{{"actions", "body", "body-markup"},
                                                      "tea &amp; &lt;b&gt;biscuits&lt;/b&gt;"}));

// No notification server to talk to: a clear error, soon. The bus may also
// have gone away under a connection made while it ran (its daemon stopped):
// the centre made on that connection must not end the process.
enum class Absence { noServerOnTheBus, noSessionBus, busGone, serverNeverAnswers };

class DBusNotificationServerAbsent : public DBusUserNotificationCenterTest,
                                     public ::testing::WithParamInterface<Absence> {};

TEST_P(DBusNotificationServerAbsent, AuthorizationFailsWithAClearErrorWithoutHanging)
{
    constexpr int timeoutMs = 300;
    std::optional<FakeNotificationServer> silent;
    QDBusConnection connection = bus.connect();
    if (GetParam() == Absence::serverNeverAnswers) {
        // A server that registers but never answers, so only the center's timeout ends the wait.
        silent.emplace(bus, QStringList{"body"}, FakeNotificationServer::Mode::silent);
    } else if (GetParam() == Absence::noSessionBus) {
        connection = QDBusConnection::connectToBus(
            QString::fromStdString("unix:path=" + (folder / "no-bus-here").string()), "qm-test-no-bus");
        ASSERT_FALSE(connection.isConnected());
    } else if (GetParam() == Absence::busGone) {
        // The daemon is held in an optional so it can be stopped mid-test. The wait then lasts
        // until Qt sees the connection drop.
        std::optional<test::PrivateDBusDaemon> daemon(std::in_place);
        connection =
            QDBusConnection::connectToBus(QString::fromStdString(daemon->address()), "qm-test-no-bus");
        ASSERT_TRUE(connection.isConnected());
        daemon.reset();
        ASSERT_TRUE(test::pumpQtUntil([&] { return !connection.isConnected(); }, 5000ms));
    }
    auto center = makeCenter(connection, timeoutMs);
    const auto started = std::chrono::steady_clock::now();

    std::optional<std::pair<bool, std::optional<PlatformError>>> answer;
    center->requestAuthorization(
        UserNotificationCenter::alert | UserNotificationCenter::sound,
        [&](bool granted, std::optional<PlatformError> error) { answer.emplace(granted, error); });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    // The answer must come within the center's timeout plus 2 s of slack.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(timeoutMs + 2000));
    EXPECT_FALSE(answer->first);
    ASSERT_TRUE(answer->second.has_value());
    EXPECT_EQ(answer->second->domain(), UserNotificationCenter::errorDomain);
    EXPECT_EQ(answer->second->code(), UserNotificationCenter::errorNotificationsNotAllowed);
    // What the person reads says what is missing and what to start, in words of theirs.
    const std::string said = answer->second->localizedDescription();
    EXPECT_NE(said.find("No notification service answered. Start your desktop's notification service"),
              std::string::npos)
        << said;
    // The message must not expose D-Bus names to the user.
    EXPECT_EQ(said.find("org.freedesktop.DBus"), std::string::npos) << said;

    std::optional<UserNotificationSettings> settings;
    center->getNotificationSettings([&](UserNotificationSettings value) { settings = value; });
    ASSERT_TRUE(pumpUntil([&] { return settings.has_value(); }));
    // A failed request leaves the status undetermined rather than denied.
    EXPECT_EQ(settings->authorizationStatus, UserNotificationSettings::AuthorizationStatus::notDetermined);

    // Showing at once fails the same way; scheduling still keeps the request.
    const auto shown = add(*center, notificationRequest("now", std::nullopt));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->code(), UserNotificationCenter::errorNotificationsNotAllowed);
    // Scheduling needs no server: the request is kept and listed as pending.
    EXPECT_EQ(add(*center, timerRequest("later", 60)), std::nullopt);
    EXPECT_EQ(pending(*center), std::vector<std::string>{"later"});
    QDBusConnection::disconnectFromBus("qm-test-no-bus");
}

INSTANTIATE_TEST_SUITE_P(Cases, DBusNotificationServerAbsent,
                         ::testing::Values(Absence::noServerOnTheBus, Absence::noSessionBus, Absence::busGone,
                                           Absence::serverNeverAnswers));

// A schedule file that cannot be used is kept aside for the user and the
// centre starts with an empty schedule.
struct DamagedCase {
    const char* title;
    // Writes a damaged file, or a folder, at the schedule path before the center starts.
    std::function<void(const std::filesystem::path&)> damage;
};

class DamagedNotificationSchedule : public DBusNotificationsWithServer,
                                    public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedNotificationSchedule, IsMovedAsideAndSchedulingGoesOn)
{
    // The parent folder is created first, so the damage step can write into it.
    std::filesystem::create_directories(scheduleFile.parent_path());
    GetParam().damage(scheduleFile);
    auto center = makeCenter();
    // The unusable file is renamed with a ".corrupt" suffix beside the original path.
    EXPECT_TRUE(std::filesystem::exists(scheduleFile.string() + ".corrupt")) << GetParam().title;
    EXPECT_TRUE(pending(*center).empty());

    EXPECT_EQ(add(*center, timerRequest("tea", 60)), std::nullopt);
    // After the move, a fresh schedule file is written and holds the new request.
    EXPECT_EQ(scheduledInFile(), 1u);
    loop.advance(60);
    EXPECT_TRUE(pumpUntil([&] { return server.notifyCalls().size() == 1; }));
}

// Cases: truncated JSON, an array instead of an object, an unsupported version number, a string
// that is not valid UTF-8, and a folder at the file's path.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedNotificationSchedule,
    ::testing::Values(
        DamagedCase{"not JSON", [](const auto& path) { std::ofstream(path) << "{\"version\": 1, \"requ"; }},
        DamagedCase{"another shape", [](const auto& path) { std::ofstream(path) << "[1, 2, 3]"; }},
        DamagedCase{"a later version",
                    [](const auto& path) { std::ofstream(path) << R"({"version": 9, "requests": []})"; }},
        DamagedCase{
            "invalid UTF-8",
            [](const auto& path) { std::ofstream(path) << "{\"version\": 1, \"requests\": [\"\xff\"]}"; }},
        DamagedCase{"a folder in its place",
                    [](const auto& path) { std::filesystem::create_directories(path / "x"); }}));

}  // namespace
}  // namespace qm
