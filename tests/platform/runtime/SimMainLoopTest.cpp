/*
 * Checks the simulated main loop against a virtual clock that starts at 1000 seconds. Tasks are
 * queued with post or postAfter and run only when the loop is pumped by advance, runUntilIdle or
 * runUntil. The fixture's record helper logs each run as the name, an @ and the clock times ten,
 * so a trace shows both the order tasks ran in and the virtual time each one saw. Other cases
 * cover cancellation, tasks that post from inside a task or from a destructor, which thread counts
 * as main, and the real-time timeout of runUntil. The last two cases check SimClock alone and that
 * Clock::system reads wall time in seconds since 1970.
 */
#include "platform/sim/runtime/SimMainLoop.h"

#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qm {
namespace {

class SimMainLoopTest : public ::testing::Test {
protected:
    // Starting at 1000.0 keeps the times-ten figures whole, so a half-second delay shows as 10005.
    SimClock clock{1000.0};
    SimMainLoop loop{clock};
    std::vector<std::string> log;

    MainLoop::Task record(std::string name)
    {
        // The int cast truncates: 1000.05 times ten is 10000.5, which logs as 10000, so the traces
        // only tell apart times that differ by a tenth of a second or more.
        return
            [this, name] { log.push_back(name + "@" + std::to_string(static_cast<int>(clock.now() * 10))); };
    }
};

// Each step schedules (delay < 0 means post) and the expected trace after advancing.
struct ManualOrderingCase {
    const char* title;
    // Pairs of task name and delay in seconds; the test body turns any negative delay into a plain
    // post.
    std::vector<std::pair<std::string, double>> schedule;
    // Virtual seconds passed to advance; the clock must also end exactly this far past 1000.
    double advanceBy;
    std::vector<std::string> expected;  // name@(time*10)
};

class SimMainLoopOrdering : public SimMainLoopTest,
                            public ::testing::WithParamInterface<ManualOrderingCase> {};

TEST_P(SimMainLoopOrdering, RunsInDueOrderThenFifo)
{
    for (const auto& [name, delay] : GetParam().schedule) {
        if (delay < 0) {
            loop.post(record(name));
        } else {
            loop.postAfter(delay, record(name));
        }
    }
    // advance sets the clock to each task's due time before running it, which is why 'early' logs
    // 10005 and not 10030.
    loop.advance(GetParam().advanceBy);
    EXPECT_EQ(log, GetParam().expected);
    // The clock ends at the target even when the last task fell due earlier: 1003.0 after 'late'
    // ran at 1002.0, and 1002.0 while 'later' is still queued for 1005.0.
    EXPECT_DOUBLE_EQ(clock.now(), 1000.0 + GetParam().advanceBy);
}

// Cases are named by index, case0 to case4, because gtest parameter names may hold only letters,
// digits and underscores, and the titles have spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimMainLoopOrdering,
    ::testing::Values(ManualOrderingCase{"posts keep their order",
                                         {{"a", -1}, {"b", -1}, {"c", -1}},
                                         0,
                                         {"a@10000", "b@10000", "c@10000"}},
                      ManualOrderingCase{"delays run by due time with the clock at that time",
                                         {{"late", 2.0}, {"early", 0.5}, {"mid", 1.0}},
                                         3.0,
                                         {"early@10005", "mid@10010", "late@10020"}},
                      ManualOrderingCase{"equal due times keep scheduling order",
                                         {{"x", 1.0}, {"y", 1.0}, {"z", 1.0}},
                                         1.0,
                                         {"x@10010", "y@10010", "z@10010"}},
                      ManualOrderingCase{"posts run before delayed tasks, even zero delays",
                                         {{"zero", 0.0}, {"posted", -1}},
                                         0,
                                         {"posted@10000", "zero@10000"}},
                      ManualOrderingCase{"tasks beyond the target stay queued",
                                         {{"soon", 1.0}, {"later", 5.0}},
                                         2.0,
                                         {"soon@10010"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// 'first' runs at 1001.0 and queues two tasks. The immediate one runs before 'second' at 1001.2.
// The delayed one falls due at 1001.5, after 'second', and still runs within the advance to
// 1002.0.
TEST_F(SimMainLoopTest, TasksPostedWhileRunningRunBeforeLaterDueTimes)
{
    loop.postAfter(1.0, [&] {
        log.push_back("first");
        loop.post([&] { log.push_back("posted-by-first"); });
        loop.postAfter(0.5, [&] { log.push_back("delayed-by-first"); });
    });
    loop.postAfter(1.2, [&] { log.push_back("second"); });

    loop.advance(2.0);

    EXPECT_EQ(log, (std::vector<std::string>{"first", "posted-by-first", "second", "delayed-by-first"}));
}

TEST_F(SimMainLoopTest, RunUntilIdleRunsOnlyWhatIsDueNow)
{
    loop.postAfter(0.1, [&] { log.push_back("delayed"); });
    loop.post([&] {
        log.push_back("a");
        loop.post([&] { log.push_back("b"); });
    });
    // The count is two, 'a' and the 'b' it posts, because runUntilIdle keeps going while anything
    // due now is left. It never moves the clock, so the task due at 1000.1 stays pending.
    EXPECT_EQ(loop.runUntilIdle(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_DOUBLE_EQ(clock.now(), 1000.0);
    EXPECT_EQ(loop.pendingCount(), 1u);
    ASSERT_TRUE(loop.nextDueTime().has_value());
    EXPECT_DOUBLE_EQ(*loop.nextDueTime(), 1000.1);

    // Moving the clock directly, without the loop, is enough to make the delayed task due for the
    // next runUntilIdle.
    clock.advance(0.1);
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    EXPECT_EQ(log.back(), "delayed");
}

TEST_F(SimMainLoopTest, NegativeDelayIsDueAtOnce)
{
    // A negative delay does not set the clock back: the task logs the current time, 10000.
    loop.postAfter(-5.0, record("neg"));
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    EXPECT_EQ(log, std::vector<std::string>{"neg@10000"});
}

TEST_F(SimMainLoopTest, CancelledTasksNeverRunAndDoNotCount)
{
    int ran = 0;
    auto cancelled = loop.postAfter(1.0, [&] { ++ran; });
    auto kept = loop.postAfter(1.0, [&] { ran += 10; });
    EXPECT_TRUE(cancelled.isValid());
    cancelled.cancel();
    EXPECT_TRUE(cancelled.isCancelled());
    // pendingCount already leaves out the cancelled task before anything runs.
    EXPECT_EQ(loop.pendingCount(), 1u);

    // advance returns the number of tasks it ran, so the cancelled task is not counted.
    EXPECT_EQ(loop.advance(5.0), 1u);
    EXPECT_EQ(ran, 10);
}

TEST_F(SimMainLoopTest, TaskCancelledByAnEarlierTaskAtTheSameTimeNeverRuns)
{
    // The handle starts empty and is assigned only after the first task is queued. The first task
    // captures it by reference, so its cancel reaches the task queued second.
    ScheduledTask second;
    loop.postAfter(1.0, [&] {
        log.push_back("first");
        second.cancel();
    });
    second = loop.postAfter(1.0, [&] { log.push_back("second"); });
    // Both tasks fall due at 1001.0 in one advance, so 'second' must be checked for cancellation
    // when its own turn comes.
    loop.advance(1.0);
    EXPECT_EQ(log, std::vector<std::string>{"first"});
}

TEST_F(SimMainLoopTest, DroppedTaskMayPostFromItsDestructor)
{
    // A cancelled task's captures are released outside the loop's lock.
    struct PostsWhenDestroyed {
        PostsWhenDestroyed(SimMainLoop& loop, std::vector<std::string>& log) : loop(loop), log(log) {}
        PostsWhenDestroyed(const PostsWhenDestroyed&) = delete;
        ~PostsWhenDestroyed()
        {
            loop.post([&log = log] { log.push_back("from destructor"); });
        }
        SimMainLoop& loop;
        std::vector<std::string>& log;
    };
    // After the reset below, the task's lambda holds the only reference, so the cancel destroys
    // the object and its destructor posts into this loop.
    auto token = std::make_shared<PostsWhenDestroyed>(loop, log);
    auto task = loop.postAfter(1.0, [token] {});
    token.reset();
    task.cancel();
    loop.advance(2.0);
    // The log holds only the destructor's entry: the cancelled task never ran.
    loop.runUntilIdle();
    EXPECT_EQ(log, std::vector<std::string>{"from destructor"});
}

// The main thread is whichever thread pumped the loop last. That is this thread before any
// pumping, then the other thread during and after its runUntilIdle, then this thread again once it
// pumps.
TEST_F(SimMainLoopTest, MainThreadIsTheThreadThatPumps)
{
    EXPECT_TRUE(loop.isMainThread());
    bool onMain = false;
    loop.post([&] { onMain = loop.isMainThread(); });

    std::thread other([&] {
        EXPECT_FALSE(loop.isMainThread());
        loop.runUntilIdle();
        EXPECT_TRUE(loop.isMainThread());
    });
    other.join();
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(loop.isMainThread());
    loop.runUntilIdle();
    EXPECT_TRUE(loop.isMainThread());
}

TEST_F(SimMainLoopTest, RunUntilPumpsTasksThatOtherThreadsPost)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    int received = 0;  // touched only on the main thread
    std::atomic<int> offMain{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                loop.post([&] {
                    ++received;
                    if (!loop.isMainThread()) {
                        ++offMain;
                    }
                });
            }
        });
    }
    // runUntil pumps until the predicate holds or 10 real seconds pass. All 800 tasks run on this
    // thread, so received needs no atomic, while offMain counts any task that ran elsewhere.
    EXPECT_TRUE(loop.runUntil([&] { return received == kThreads * kPerThread; }, 10.0));
    // The posters are joined only after pumping, so their posts race with the pump.
    for (auto& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(offMain.load(), 0);
}

TEST_F(SimMainLoopTest, PostsFromOneThreadKeepTheirOrder)
{
    std::vector<int> seen;
    std::thread poster([&] {
        for (int i = 0; i < 500; ++i) {
            loop.post([&seen, i] { seen.push_back(i); });
        }
    });
    // The 500 posts from one thread must run in the order they were posted, even while this thread
    // pumps them as they arrive.
    EXPECT_TRUE(loop.runUntil([&] { return seen.size() == 500; }, 10.0));
    poster.join();
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
    }
}

TEST_F(SimMainLoopTest, RunUntilGivesUpAfterTheRealTimeout)
{
    loop.postAfter(1.0, [] {});  // virtual time does not move, so this never becomes due
    // The timeout is in real seconds: the predicate never holds, so runUntil returns false after
    // about 0.05 s and leaves the virtual clock alone.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.05));
    EXPECT_DOUBLE_EQ(clock.now(), 1000.0);
}

TEST(SimClockTest, SetAndAdvance)
{
    SimClock clock;
    EXPECT_DOUBLE_EQ(clock.now(), SimClock::kDefaultStart);
    clock.set(42.5);
    EXPECT_DOUBLE_EQ(clock.now(), 42.5);
    clock.advance(0.25);
    EXPECT_DOUBLE_EQ(clock.now(), 42.75);
}

TEST(SystemClockTest, CountsSecondsSince1970)
{
    // The machine's wall clock may be stepped back (a time sync) between the
    // readings: such a round is read again.
    double before = 0;
    double now = 0;
    double after = 0;
    // Up to five rounds. The loop stops at the first round whose two readings don't go backward,
    // and the last round is used either way.
    for (int round = 0; round < 5; ++round) {
        before = static_cast<double>(std::time(nullptr));
        now = Clock::system().now();
        after = static_cast<double>(std::time(nullptr));
        if (after >= before) {
            break;
        }
    }
    // One second of slack on each side, because std::time has whole-second resolution while now()
    // may be fractional.
    EXPECT_GE(now, before - 1.0);
    EXPECT_LE(now, after + 1.0);
    // Clock::system returns the same object on every call.
    EXPECT_EQ(&Clock::system(), &Clock::system());
}

}  // namespace
}  // namespace qm
