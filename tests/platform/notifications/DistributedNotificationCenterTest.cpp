/*
 * Checks a simulated cross-process notification center. Posts are queued on a SimMainLoop and
 * reach observers only when that loop runs, matched by name and, when the observer gives one, by
 * object. A SimDistributedNotificationCenter built from an existing center joins that center's
 * session but delivers on its own loop. A center built from a loop alone is in a session of its
 * own.
 */
#include "platform/notifications/DistributedNotificationCenter.h"
#include "platform/sim/notifications/SimDistributedNotificationCenter.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"

namespace qm {
namespace {

using DistributedNotification = DistributedNotificationCenter::Notification;

class DistributedNotificationCenterTest : public testing::Test {
protected:
    SimClock clock;
    // Declared in this order because the loop is built from the clock and the center from the
    // loop, and members are initialised in declaration order.
    SimMainLoop loop{clock};
    SimDistributedNotificationCenter center{loop};
};

TEST_F(DistributedNotificationCenterTest, APostReachesObserversOfItsNameLaterOnTheMainLoop)
{
    std::vector<DistributedNotification> heard;
    int otherName = 0;
    center.addObserver("com.quillmarker.hud.show", std::nullopt,
                       [&](const DistributedNotification& n) { heard.push_back(n); });
    center.addObserver("com.quillmarker.mcp.toggle", std::nullopt,
                       [&](const DistributedNotification&) { ++otherName; });

    center.postNotification("com.quillmarker.hud.show", "Build finished", UserInfo{{"count", 3}});
    EXPECT_TRUE(heard.empty()) << "delivery between processes is never synchronous";
    // Drains the queued delivery; only after this may the observer have run.
    loop.runUntilIdle();

    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].name, "com.quillmarker.hud.show");
    EXPECT_EQ(heard[0].object, "Build finished");
    EXPECT_EQ(heard[0].userInfo.get<int>("count"), 3);
    // The observer of a different name must stay untouched even though the loop ran.
    EXPECT_EQ(otherName, 0);
}

TEST_F(DistributedNotificationCenterTest, AnObserverWithAnObjectHearsOnlyThatObject)
{
    struct Case {
        std::optional<std::string> observed;
        std::optional<std::string> posted;
        bool heard;
    };
    // An observer with no object hears every post of its name, including one with no object. An
    // observer with an object hears only an equal object, so a post with a different object, or
    // with none, is missed.
    const Case cases[] = {
        {std::nullopt, "any", true}, {std::nullopt, std::nullopt, true}, {"on", "on", true},
        {"on", "off", false},        {"on", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.observed.value_or("(any)") << " / " << c.posted.value_or("(none)"));
        int calls = 0;
        const auto token =
            center.addObserver("N", c.observed, [&](const DistributedNotification&) { ++calls; });
        center.postNotification("N", c.posted);
        loop.runUntilIdle();
        EXPECT_EQ(calls, c.heard ? 1 : 0);
        // The lambda captures `calls` by reference, so it must be removed before `calls` leaves
        // scope; otherwise a later row's post would still reach it.
        center.removeObserver(token);
    }
}

TEST_F(DistributedNotificationCenterTest, AnotherProcessOnTheSessionIsHeardOnItsOwnLoop)
{
    SimMainLoop otherLoop(clock);
    // Built from `center`, this joins the same session but delivers on `otherLoop`.
    SimDistributedNotificationCenter otherProcess(otherLoop, center);
    std::vector<std::string> heardHere;
    std::vector<std::string> heardThere;
    center.addObserver("N", std::nullopt,
                       [&](const DistributedNotification& n) { heardHere.push_back(*n.object); });
    otherProcess.addObserver("N", std::nullopt,
                             [&](const DistributedNotification& n) { heardThere.push_back(*n.object); });

    otherProcess.postNotification("N", "from the other process");
    // Running only the main loop delivers to `center`'s observer; the copy for the other process
    // is still queued on its own loop.
    loop.runUntilIdle();
    EXPECT_EQ(heardHere, std::vector<std::string>{"from the other process"});
    EXPECT_TRUE(heardThere.empty()) << "the other process's loop has not run";
    otherLoop.runUntilIdle();
    EXPECT_EQ(heardThere, std::vector<std::string>{"from the other process"})
        << "the poster hears itself too";
    // The session holds the single post made by the other process.
    EXPECT_EQ(center.sessionPosts().size(), 1u);

    // Built from the loop alone, `unrelated` is in a session of its own. Its post must not reach
    // `center` even though both deliver on `loop`.
    SimDistributedNotificationCenter unrelated(loop);
    unrelated.postNotification("N", "another session");
    loop.runUntilIdle();
    EXPECT_EQ(heardHere.size(), 1u);
}

TEST_F(DistributedNotificationCenterTest, ARemovedObserverIsNotCalledEvenWithinTheSameDelivery)
{
    int first = 0;
    int second = 0;
    DistributedNotificationCenter::ObserverToken secondToken;
    // The first observer removes the second in the middle of a delivery. `secondToken` is captured
    // by reference so the lambda sees the value assigned below.
    center.addObserver("N", std::nullopt, [&](const DistributedNotification&) {
        ++first;
        center.removeObserver(secondToken);
    });
    // Registered second, so within the delivery it is reached only after the first observer has
    // removed it.
    secondToken = center.addObserver("N", std::nullopt, [&](const DistributedNotification&) { ++second; });
    center.postNotification("N");
    loop.runUntilIdle();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    center.postNotification("N");
    // Removing a token that was never issued must change nothing and leave the queued post in
    // place.
    center.removeObserver(DistributedNotificationCenter::ObserverToken(999'999));
    loop.runUntilIdle();
    EXPECT_EQ(first, 2);
}

TEST_F(DistributedNotificationCenterTest, APostToAProcessThatEndedIsDropped)
{
    SimMainLoop otherLoop(clock);
    int heard = 0;
    {
        SimDistributedNotificationCenter otherProcess(otherLoop, center);
        otherProcess.addObserver("N", std::nullopt, [&](const DistributedNotification&) { ++heard; });
        // The post is queued for `otherLoop` while the other process exists; leaving the block
        // destroys that process before its loop runs.
        center.postNotification("N");
    }
    // Running the loop afterwards must not call the destroyed process's observer.
    otherLoop.runUntilIdle();
    EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace qm
