/*
 * Tests QtMainLoop, which runs tasks on Qt's thread and is driven by its event loop. The cases
 * cover the order of immediate and delayed tasks, cancelling through the returned ScheduledTask,
 * posting from other threads, sharing turns with Qt's own events, nested event loops, destruction,
 * and construction on the wrong thread. The fixture shares one application, a fresh loop per test
 * and a log that tasks append to. The loop only runs while the helpers test::pumpQtUntil and
 * test::pumpQtFor pump Qt, so every expectation is checked after such a pump.
 */
#include "platform/qt/runtime/QtMainLoop.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/QtTestApplication.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// The loop is held by unique_ptr so that a test can destroy it while tasks are still pending.
class QtMainLoopTest : public ::testing::Test {
protected:
    MainLoop::Task record(std::string name)
    {
        // The task captures the name by value and `this` by pointer, so it writes into this
        // fixture's log whenever the loop runs it.
        return [this, name] { log.push_back(name); };
    }

    QApplication& application = test::qtApplication();
    std::unique_ptr<QtMainLoop> loop = std::make_unique<QtMainLoop>();
    std::vector<std::string> log;
};

// The manual loop's ordering rules, in real time: each step posts (delay < 0)
// or schedules, and the loop runs until `expected` is complete.
struct OrderingCase {
    const char* title;
    // Each entry is a task name with a delay in seconds, where a negative delay means post instead
    // of postAfter.
    std::vector<std::pair<std::string, double>> schedule;
    std::vector<std::string> expected;
};

class QtMainLoopOrdering : public QtMainLoopTest, public ::testing::WithParamInterface<OrderingCase> {};

TEST_P(QtMainLoopOrdering, KeepsTheManualLoopsOrder)
{
    // Steps are issued in the listed order, which is what the equal-delay and
    // post-versus-zero-delay cases compare against.
    for (const auto& [name, delay] : GetParam().schedule) {
        if (delay < 0) {
            loop->post(record(name));
        } else {
            loop->postAfter(delay, record(name));
        }
    }
    // Waits for as many entries as expected, then pumps 20 ms more so that an extra run or a wrong
    // order still shows in the comparison.
    EXPECT_TRUE(test::pumpQtUntil([&] { return log.size() >= GetParam().expected.size(); }));
    test::pumpQtFor(20ms);
    EXPECT_EQ(log, GetParam().expected) << GetParam().title;
}

INSTANTIATE_TEST_SUITE_P(Cases, QtMainLoopOrdering,
                         ::testing::Values(OrderingCase{"posts keep their order",
                                                        {{"a", -1}, {"b", -1}, {"c", -1}},
                                                        {"a", "b", "c"}},
                                           OrderingCase{"delays run by due time",
                                                        {{"late", 0.09}, {"early", 0.01}, {"mid", 0.05}},
                                                        {"early", "mid", "late"}},
                                           OrderingCase{"equal delays keep scheduling order",
                                                        {{"x", 0.02}, {"y", 0.02}, {"z", 0.02}},
                                                        {"x", "y", "z"}},
                                           OrderingCase{"posts run before delayed tasks, even zero delays",
                                                        {{"zero", 0.0}, {"posted", -1}},
                                                        {"posted", "zero"}}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(QtMainLoopTest, DelayedTaskWaitsItsTime)
{
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ranAt;
    // A delay of 0.05 seconds is 50 ms. The start time is taken before the call, so the measured
    // gap must be at least that.
    loop->postAfter(0.05, [&] { ranAt = std::chrono::steady_clock::now(); });
    test::pumpQtFor(20ms);
    // A default time_point means the task has not run yet, and it still counts as pending after 20
    // ms.
    EXPECT_EQ(ranAt, std::chrono::steady_clock::time_point());
    EXPECT_EQ(loop->pendingCount(), 1u);
    ASSERT_TRUE(test::pumpQtUntil([&] { return ranAt != std::chrono::steady_clock::time_point(); }));
    EXPECT_GE(ranAt - start, 50ms);
    EXPECT_EQ(loop->pendingCount(), 0u);
}

TEST_F(QtMainLoopTest, TasksPostedWhileRunningRunBeforeLaterDueTimes)
{
    // "first" runs at about 10 ms and posts one task plus a 60 ms delay. The posted task comes
    // before "second" at about 30 ms, and "delayed-by-first" comes last at about 70 ms.
    loop->postAfter(0.01, [&] {
        log.push_back("first");
        loop->post([&] { log.push_back("posted-by-first"); });
        loop->postAfter(0.06, [&] { log.push_back("delayed-by-first"); });
    });
    loop->postAfter(0.03, [&] { log.push_back("second"); });
    ASSERT_TRUE(test::pumpQtUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<std::string>{"first", "posted-by-first", "second", "delayed-by-first"}));
}

TEST_F(QtMainLoopTest, CancelledTasksNeverRun)
{
    int ran = 0;
    auto cancelled = loop->postAfter(0.01, [&] { ++ran; });
    // Declared empty and assigned below, so the earlier task due at 20 ms can cancel the later one
    // through this handle.
    ScheduledTask second;
    loop->postAfter(0.02, [&] {
        ran += 10;
        second.cancel();  // due at the same moment, later in the queue
    });
    second = loop->postAfter(0.02, [&] { ran += 100; });
    cancelled.cancel();
    // Three tasks were scheduled and one was cancelled, so the count drops to 2 at once.
    EXPECT_EQ(loop->pendingCount(), 2u);
    // Waited for: on a loaded machine the timer may come well after 20 ms.
    ASSERT_TRUE(test::pumpQtUntil([&] { return ran >= 10; }));
    // A task wrongly left in the queue was due by then and would run now.
    test::pumpQtFor(80ms);
    // 10 means only the middle task ran: the +1 and +100 tasks never did.
    EXPECT_EQ(ran, 10);
    EXPECT_EQ(loop->pendingCount(), 0u);
}

TEST_F(QtMainLoopTest, OtherThreadsPostInOrderAndAreNotTheMainThread)
{
    EXPECT_TRUE(loop->isMainThread());
    constexpr int kThreads = 4;
    constexpr int kPerThread = 300;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offMain{0};
    std::atomic<int> mainThreadClaims{0};
    std::vector<std::thread> posters;
    // Four threads post 300 tasks each. Only each thread's own order is checked, because the
    // interleaving between threads is free.
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            if (loop->isMainThread()) {
                ++mainThreadClaims;
            }
            for (int i = 0; i < kPerThread; ++i) {
                loop->post([&, t, i] {
                    // Each seen[t] is written only by tasks on the main thread, so no lock is
                    // needed.
                    seen[static_cast<std::size_t>(t)].push_back(i);
                    if (!loop->isMainThread()) {
                        ++offMain;
                    }
                });
            }
        });
    }
    const bool all = test::pumpQtUntil([&] {
        std::size_t total = 0;
        for (const auto& one : seen) {
            total += one.size();
        }
        return total == kThreads * kPerThread;
    });
    for (auto& poster : posters) {
        poster.join();
    }
    ASSERT_TRUE(all);
    EXPECT_EQ(offMain.load(), 0);
    EXPECT_EQ(mainThreadClaims.load(), 0);
    for (const auto& one : seen) {
        for (int i = 0; i < kPerThread; ++i) {
            ASSERT_EQ(one[static_cast<std::size_t>(i)], i);
        }
    }
}

TEST_F(QtMainLoopTest, ATaskThatKeepsRepostingDoesNotStarveQt)
{
    std::atomic<bool> keepGoing{true};
    // `again` captures itself by reference, and each run posts a fresh copy, so the loop never
    // runs out of work.
    std::function<void()> again = [&] {
        if (keepGoing) {
            loop->post(again);
        }
    };
    loop->post(again);
    bool qtTimerFired = false;
    QTimer::singleShot(0, [&] { qtTimerFired = true; });
    // The zero-delay Qt timer must still fire within 2 s while the loop always has a task to run.
    EXPECT_TRUE(test::pumpQtUntil([&] { return qtTimerFired; }, 2000ms));
    // Pumping after the stop lets the pending copy run once, see false and post nothing more.
    keepGoing = false;
    test::pumpQtFor(10ms);
}

// Counts the loop's turns: its one posted event type is a user type, and
// nothing else in these tests posts one.
class TurnCounter final : public QObject {
public:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() >= QEvent::User && event->type() <= QEvent::MaxUser) {
            ++turns;
        }
        // Returning false only counts the event and leaves its delivery unchanged.
        return false;
    }
    int turns = 0;
};

TEST_F(QtMainLoopTest, TasksPostedByATaskRunInItsTurnWithoutAnotherWake)
{
    TurnCounter counter;
    application.installEventFilter(&counter);
    loop->post([this] {
        log.push_back("a");
        loop->post([this] {
            log.push_back("b");
            loop->post(record("c"));
            loop->postAfter(0.01, record("d"));
        });
    });
    EXPECT_TRUE(test::pumpQtUntil([&] { return log.size() >= 4; }));
    application.removeEventFilter(&counter);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "d"}));
    // One user event carried all four tasks: the nested posts ran in the same turn, and the
    // delayed "d" came without a further user event.
    EXPECT_EQ(counter.turns, 1);
}

TEST_F(QtMainLoopTest, ATaskRunningAnEventLoopOfItsOwnGetsTheTasksPostedBeforeAndInIt)
{
    // The task is handed over once before the modal loop starts, and once from a timer that fires
    // inside it.
    for (const bool postedInside : {false, true}) {
        log.clear();
        loop->post([this, postedInside] {
            QEventLoop modal;
            // Run late, the task finds the loop gone.
            const auto awaited = [this, modal = QPointer<QEventLoop>(&modal)] {
                log.push_back("ran");
                if (modal) {
                    modal->quit();
                }
            };
            if (postedInside) {
                QTimer::singleShot(0, &modal, [this, awaited] { loop->post(awaited); });
            } else {
                loop->post(awaited);
            }
            // Only a loop that never got the task waits this long.
            QTimer::singleShot(5000, &modal, &QEventLoop::quit);
            modal.exec();
            log.push_back("closed");
        });
        // The 10 s limit exceeds the modal's 5 s fallback, so a missed task still ends as
        // ["closed"] and fails the comparison instead of timing out.
        EXPECT_TRUE(test::pumpQtUntil([&] { return log.size() >= 2; }, 10000ms));
        EXPECT_EQ(log, (std::vector<std::string>{"ran", "closed"})) << (postedInside ? "inside" : "before");
    }
}

TEST_F(QtMainLoopTest, TasksLeftWhenTheLoopGoesAreDroppedUnrun)
{
    int ran = 0;
    // Both tasks hold copies of `counted`. A use count of 1 after the reset shows that both
    // closures were destroyed.
    auto counted = std::make_shared<int>(0);
    loop->post([&ran, counted] { ++ran; });
    loop->postAfter(0.01, [&ran, counted] { ++ran; });
    loop.reset();
    EXPECT_EQ(counted.use_count(), 1);  // the captures were released
    // Pumping 30 ms passes the 10 ms due time, so even the delayed task would have had its chance
    // to run.
    test::pumpQtFor(30ms);
    EXPECT_EQ(ran, 0);
}

TEST(QtMainLoopBuild, RefusesAThreadThatIsNotQts)
{
    // Makes sure the application exists, so the only difference for the construction below is the
    // thread it runs on.
    test::qtApplication();
    std::thread other([] { EXPECT_THROW(QtMainLoop(), std::logic_error); });
    other.join();
}

}  // namespace
}  // namespace qm
