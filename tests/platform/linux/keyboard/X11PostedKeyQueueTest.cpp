#include "platform/linux/keyboard/X11PostedKeyQueue.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;
using QueueClock = X11PostedKeyQueue::Clock;

// The keys of the XTEST device as they come back, and which of them are ours.
TEST(X11PostedKeyQueueTest, TakesOnlyTheHeadSoForeignKeysInBetweenStayForeign)
{
    const QueueClock::time_point t0{};
    X11PostedKeyQueue queue;
    queue.sent(38, true, t0);  // a
    queue.sent(38, false, t0);
    queue.sent(56, true, t0);  // b
    queue.sent(56, false, t0);
    const struct {
        std::uint32_t key;
        bool press;
        bool ours;
    } arriving[] = {
        {38, true, true},  {30, true, false},  // xdotool's u between our press and release
        {38, true, false},                     // xdotool's own a: a press, but ours is a release now
        {38, false, true}, {30, false, false}, {56, true, true},
        {56, false, true}, {56, false, false},  // nothing of ours is left
    };
    for (const auto& key : arriving) {
        EXPECT_EQ(queue.takeIfOurs(key.key, key.press, t0 + 5ms), key.ours) << key.key << " " << key.press;
    }
    EXPECT_TRUE(queue.empty());
}

TEST(X11PostedKeyQueueTest, AKeyTheServerNeverDeliveredAgesOut)
{
    const QueueClock::time_point t0{};
    X11PostedKeyQueue queue(1000ms);
    queue.sent(38, true, t0);
    queue.sent(38, false, t0 + 2s);
    // The press never came back (lost with a grab); a second later the release is the head.
    EXPECT_FALSE(queue.takeIfOurs(38, false, t0 + 500ms));
    EXPECT_TRUE(queue.takeIfOurs(38, false, t0 + 2100ms));
    EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace qm
