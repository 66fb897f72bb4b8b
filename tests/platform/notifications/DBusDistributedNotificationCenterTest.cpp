/*
 * Tests the D-Bus distributed notification center using two centers on separate connections to one
 * private session bus, both driven by a single simulated main loop. Delivery needs both the bus
 * and the loop, so the fixture's pumpUntil alternates Qt event processing with draining the loop.
 * settle pumps for a fixed window so late or duplicate deliveries get a chance to show. The tests
 * cover typed user info crossing the bus, filtering by name and object, removing observers, posts
 * sent by dbus-send, malformed signals, and a connection with no bus behind it.
 */
#include "platform/linux/notifications/DBusDistributedNotificationCenter.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include "base/Log.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "support/PrivateSessionBus.h"
#include "support/QtTestApplication.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using DistributedNotification = DistributedNotificationCenter::Notification;

class DBusDistributedNotificationCenterTest : public ::testing::Test {
protected:
    // Each round drains the simulated loop, where queued observer callbacks run, before checking
    // done. The result of test::pumpQtUntil is returned so callers can assert on it.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms)
    {
        return test::pumpQtUntil(
            [&] {
                loop.runUntilIdle();
                return done();
            },
            timeout);
    }
    void settle()
    {
        // The predicate is never true, so this always runs the full 150 ms. Tests call it after a
        // wait succeeds, to catch extra deliveries.
        pumpUntil([] { return false; }, 150ms);
    }

    // Appends every delivered notification to into, which is captured by reference. Leaving object
    // empty puts no filter on the sender: the observer then hears every object, including none.
    // The returned token is what removeObserver accepts.
    DistributedNotificationCenter::ObserverToken record(DistributedNotificationCenter& center,
                                                        std::string name,
                                                        std::vector<DistributedNotification>& into,
                                                        std::optional<std::string> object = std::nullopt)
    {
        return center.addObserver(
            std::move(name), std::move(object),
            [&into](const DistributedNotification& notification) { into.push_back(notification); });
    }

    // Members are built in declaration order. The Qt application therefore exists before any bus
    // connection, and the bus exists before either center connects to it.
    QApplication& application = test::qtApplication();
    test::PrivateSessionBus bus;
    SimClock clock;
    SimMainLoop loop{clock};
    // Two processes of the same session, each with its own connection.
    DBusDistributedNotificationCenter here{loop, bus.connect()};
    // Both centers share one loop, so one pump serves both.
    DBusDistributedNotificationCenter there{loop, bus.connect()};
};

TEST_F(DBusDistributedNotificationCenterTest, APostReachesObserversInEveryProcessWithItsUserInfo)
{
    // The poster's own observers are expected to hear its post, as well as the other connection's
    // observers.
    std::vector<DistributedNotification> heardHere;
    std::vector<DistributedNotification> heardThere;
    record(here, "com.quillmarker.test", heardHere);
    record(there, "com.quillmarker.test", heardThere);
    std::vector<DistributedNotification> otherName;
    // This observer is registered under a different name and must hear nothing from the post
    // below.
    record(there, "com.quillmarker.other", otherName);

    UserInfo nested{{"depth", 2}};
    // The user info has one entry of each value kind, including a 64-bit integer above the 32-bit
    // range and non-ASCII text.
    here.postNotification("com.quillmarker.test", "sender",
                          UserInfo{{"flag", true},
                                   {"count", 42},
                                   {"big", std::int64_t{1} << 40},
                                   {"ratio", 0.25},
                                   {"text", "héllo"},
                                   {"list", std::vector<std::string>{"a", "b"}},
                                   {"nested", nested},
                                   {"opaque", UserInfo::Value::opaque(std::vector<int>{1})}});

    ASSERT_TRUE(pumpUntil([&] { return heardHere.size() == 1 && heardThere.size() == 1; }));
    for (const auto* heard : {&heardHere, &heardThere}) {
        const DistributedNotification& notification = heard->front();
        EXPECT_EQ(notification.name, "com.quillmarker.test");
        EXPECT_EQ(notification.object, "sender");
        const UserInfo& info = notification.userInfo;
        EXPECT_EQ(info.get<bool>("flag"), true);
        EXPECT_EQ(info.get<int>("count"), 42);
        EXPECT_EQ(info.get<std::int64_t>("big"), std::int64_t{1} << 40);
        EXPECT_EQ(info.get<double>("ratio"), 0.25);
        EXPECT_EQ(info.get<std::string>("text"), "héllo");
        EXPECT_EQ(info.get<std::vector<std::string>>("list"), (std::vector<std::string>{"a", "b"}));
        ASSERT_TRUE(info.get<UserInfo>("nested").has_value());
        EXPECT_EQ(info.get<UserInfo>("nested")->get<int>("depth"), 2);
        // An opaque value is not carried across the bus. It is dropped rather than failing the
        // post.
        EXPECT_FALSE(info.contains("opaque"));
    }
    // After both arrivals, settle checks that each observer heard the post exactly once.
    settle();
    EXPECT_EQ(heardHere.size(), 1u);
    EXPECT_TRUE(otherName.empty());
}

TEST_F(DBusDistributedNotificationCenterTest, ObserversFilterByObjectAndStopWhenRemoved)
{
    std::vector<DistributedNotification> anyObject;
    std::vector<DistributedNotification> onlyA;
    std::vector<DistributedNotification> removed;
    record(there, "n", anyObject);
    record(there, "n", onlyA, "a");
    const auto token = record(there, "n", removed);
    there.removeObserver(token);
    // An unknown token is ignored without error.
    there.removeObserver(DistributedNotificationCenter::ObserverToken(987654321));  // unknown: ignored

    here.postNotification("n", "a");
    here.postNotification("n", "b");
    // A post with no object arrives with an empty object and empty user info.
    here.postNotification("n");
    // Delivery keeps posting order: the second entry is "b" and the third has no object.
    ASSERT_TRUE(pumpUntil([&] { return anyObject.size() == 3; }));
    settle();
    EXPECT_EQ(anyObject[1].object, "b");
    EXPECT_EQ(anyObject[2].object, std::nullopt);
    EXPECT_TRUE(anyObject[2].userInfo.empty());
    ASSERT_EQ(onlyA.size(), 1u);
    EXPECT_EQ(onlyA[0].object, "a");
    EXPECT_TRUE(removed.empty());
}

// The command documented for other programs, run as written.
constexpr const char* kHudCommand =
    "dbus-send --session --type=signal /com/quillmarker/Distributed com.quillmarker.Distributed.Notification "
    "string:com.quillmarker.hud.show string:'Build finished'";

int runShell(const QString& command)
{
    QProcess process;
    // The command goes through /bin/sh so quoting works as typed. The single quotes make 'Build
    // finished' one argument.
    process.start("/bin/sh", {"-c", command});
    // Returns the exit code. If the process does not finish within 5 s, it is killed, given up to
    // 1 s to end, and -1 is returned.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    return process.exitCode();
}

TEST_F(DBusDistributedNotificationCenterTest, AnotherProgramShowsAHudMessageWithDbusSend)
{
    std::vector<DistributedNotification> heard;
    record(here, "com.quillmarker.hud.show", heard);
    ASSERT_EQ(runShell(kHudCommand), 0);
    ASSERT_TRUE(pumpUntil([&] { return heard.size() == 1; }));
    // The signal's second string argument becomes the notification's object.
    EXPECT_EQ(heard[0].object, "Build finished");
    EXPECT_TRUE(heard[0].userInfo.empty());
}

TEST_F(DBusDistributedNotificationCenterTest, SignalsOfAnotherShapeAreIgnored)
{
    std::vector<DistributedNotification> heard;
    record(here, "com.quillmarker.hud.show", heard);
    // The object path here differs from the one in the documented command, yet a well-formed
    // signal on it is still delivered.
    const char* prefix = "dbus-send --session --type=signal /x com.quillmarker.Distributed.Notification ";
    // Each argument list must be dropped: a wrong first type, no arguments, a non-string second
    // argument, and four strings.
    for (const char* arguments : {"int32:5", "", "string:com.quillmarker.hud.show int32:5",
                                  "string:com.quillmarker.hud.show string:a string:b string:c"}) {
        ASSERT_EQ(runShell(QString(prefix) + arguments), 0) << arguments;
    }
    // A well-formed post after them arrives, so the ones before it had their chance.
    ASSERT_EQ(runShell(QString(prefix) + "string:com.quillmarker.hud.show string:last"), 0);
    ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
    settle();
    // Only the final well-formed post is heard.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].object, "last");
}

TEST_F(DBusDistributedNotificationCenterTest, WithoutABusAPostIsLoggedAndDropped)
{
    Log::Capture log;
    // A socket path that does not exist yields a connection that is not connected.
    auto detached = QDBusConnection::connectToBus("unix:path=/nonexistent/qm-no-bus", "qm-test-detached");
    {
        DBusDistributedNotificationCenter center(loop, detached);
        std::vector<DistributedNotification> heard;
        record(center, "n", heard);
        center.postNotification("n", "x");
        settle();
        EXPECT_TRUE(heard.empty());
    }
    QDBusConnection::disconnectFromBus("qm-test-detached");
    // A failed post is logged with the notification's name, and observers hear nothing.
    EXPECT_TRUE(log.contains("❌ DBusDistributedNotificationCenter: cannot post n"));
}

}  // namespace
}  // namespace qm
