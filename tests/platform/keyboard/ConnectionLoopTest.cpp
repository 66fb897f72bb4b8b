// The connection loop runs what is due even while its connection never
// falls quiet: a wake for the connection reads no clock, so a deadline that
// passed meanwhile must still be found. And it tells when the other end
// of its connection went away.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/keyboard/ConnectionLoop.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using LoopTestClock = ConnectionLoop::Clock;

TEST(ConnectionLoopTest, RunsWhatIsDueWhileTheConnectionStaysBusy)
{
    // The loop gets one end; the test keeps the other to make the connection readable or to close
    // it.
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    // Never read: the connection has something for the loop at every wait.
    const char byte = 'x';
    ASSERT_EQ(write(sockets[1], &byte, 1), 1);

    std::atomic<int> handled{0};
    std::atomic<bool> ran{false};
    // The deadline is 50 ms out; nextDeadline offers it until runDue has seen a time at or past
    // it, then reports none.
    const auto due = LoopTestClock::now() + 50ms;
    {
        ConnectionLoop loop(sockets[0],
                            ConnectionLoop::Hooks{
                                .handlePending = [&handled] { ++handled; },
                                .nextDeadline = [&ran, due]() -> std::optional<LoopTestClock::time_point> {
                                    if (ran.load()) {
                                        return std::nullopt;
                                    }
                                    return due;
                                },
                                .runDue =
                                    [&ran, due](LoopTestClock::time_point now) {
                                        // runDue may be called with a time before the deadline, so
                                        // it marks success only once now has reached it.
                                        if (now >= due) {
                                            ran.store(true);
                                        }
                                    },
                                .connectionLost = [] {},
                            });
        loop.start("connection-loop-test");
        const auto until = LoopTestClock::now() + 10s;
        // Polls for up to ten seconds rather than blocking, so a loop that never runs the deadline
        // fails the test instead of hanging it.
        while (!ran.load() && LoopTestClock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        // The loop is stopped and destroyed inside the block, before either descriptor is closed.
        loop.stop();
    }
    close(sockets[0]);
    close(sockets[1]);
    EXPECT_TRUE(ran.load()) << "the deadline never ran, over " << handled.load() << " busy wakes";
    // More than one wake shows the connection kept the loop busy while the deadline came due.
    EXPECT_GT(handled.load(), 1) << "the connection was not busy";
}

TEST(ConnectionLoopTest, TellsWhenTheOtherEndCloses)
{
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    std::atomic<bool> lost{false};
    {
        ConnectionLoop loop(sockets[0], ConnectionLoop::Hooks{
                                            .handlePending = [] {},
                                            .nextDeadline = []() -> std::optional<LoopTestClock::time_point> {
                                                // No deadlines, so the only thing the loop waits for
                                                // is the connection.
                                                return std::nullopt;
                                            },
                                            .runDue = [](LoopTestClock::time_point) {},
                                            .connectionLost = [&lost] { lost.store(true); },
                                        });
        loop.start("connection-loop-test");
        // Closing the peer end while the loop runs gives its end an end of stream; connectionLost
        // is expected to fire within the ten seconds.
        close(sockets[1]);
        const auto until = LoopTestClock::now() + 10s;
        while (!lost.load() && LoopTestClock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        loop.stop();
    }
    close(sockets[0]);
    EXPECT_TRUE(lost.load());
}

}  // namespace
}  // namespace qm
