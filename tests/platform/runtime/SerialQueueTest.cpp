#include "platform/runtime/SerialQueue.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "platform/runtime/ThreadName.h"
#include "support/ThreadsNamed.h"

namespace qm {
namespace {

TEST(SerialQueueTest, RunsTasksOneAtATimeInTheOrderEachProducerGaveThem)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 300;
    std::vector<std::pair<int, int>> seen;  // written only on the queue
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    {
        SerialQueue queue("com.quillmarker.test.fifo");
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < kPerProducer; ++i) {
                    queue.async([&, p, i] {
                        if (running.fetch_add(1) != 0) {
                            overlapped = true;
                        }
                        seen.emplace_back(p, i);
                        running.fetch_sub(1);
                    });
                }
            });
        }
        for (auto& producer : producers) {
            producer.join();
        }
    }  // the destructor drains what is queued
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kProducers * kPerProducer));
    EXPECT_FALSE(overlapped);
    std::vector<int> next(kProducers, 0);
    for (const auto& [producer, index] : seen) {
        ASSERT_EQ(index, next[static_cast<std::size_t>(producer)]++) << "producer " << producer;
    }
}

TEST(SerialQueueTest, SyncWaitsForEarlierTasksAndHandsBackResults)
{
    SerialQueue queue("com.quillmarker.test.sync");
    std::vector<int> values;  // touched only on the queue
    std::vector<std::thread> callers;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                const int value = t * 1000 + i;
                queue.async([&, value] { values.push_back(value); });
                // sync runs after the async above, so it sees it as the last
                // value this thread added.
                const bool found = queue.syncResult([&] {
                    for (auto it = values.rbegin(); it != values.rend(); ++it) {
                        if (*it / 1000 == t) {
                            return *it == value;
                        }
                    }
                    return false;
                });
                if (!found) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(queue.syncResult([&] { return values.size(); }), 400u);
}

TEST(SerialQueueTest, SyncResultMovesMoveOnlyValuesAndRunsOnTheQueue)
{
    SerialQueue queue("com.quillmarker.test.move");
    auto result = queue.syncResult([&] { return std::make_unique<bool>(queue.isCurrent()); });
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, SyncRethrowsWhatTheTaskThrewAndKeepsWorking)
{
    SerialQueue queue("com.quillmarker.test.throw");
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(queue.syncResult([] { return 7; }), 7);
}

TEST(SerialQueueTest, ThreadCarriesTheLabelWithoutTheBundlePrefix)
{
    struct Case {
        const char* label;
        const char* expected;
    };
    const Case cases[] = {
        {"com.quillmarker.app.tapQueue", "tapQueue"},
        {"com.quillmarker.app.EventTapThread", "EventTapThread"},
        {"com.quillmarker.capture-transition", "capture-transit"},
        {"com.quillmarker.databaseQueue", "databaseQueue"},
        {"worker", "worker"},
        {"com.quillmarker.", "com.quillmarker"},
        {"aaaaaaaaaaaaaa\xC3\xA9z", "aaaaaaaaaaaaaa"},  // never splits "é"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ThreadName::forLabel(c.label), c.expected) << c.label;
    }
    SerialQueue queue("com.quillmarker.app.tapQueue");
    EXPECT_EQ(queue.label(), "com.quillmarker.app.tapQueue");
    EXPECT_EQ(queue.syncResult([] { return ThreadName::current(); }), "tapQueue");
}

TEST(SerialQueueTest, DestructorRunsEverythingQueuedIncludingWhatTasksQueue)
{
    std::vector<int> order;
    {
        SerialQueue queue("com.quillmarker.test.drain");
        std::promise<void> release;
        auto gate = release.get_future().share();
        queue.async([gate] { gate.wait(); });
        for (int i = 0; i < 5; ++i) {
            queue.async([&, i] {
                order.push_back(i);
                if (i == 4) {
                    queue.async([&] { order.push_back(99); });
                }
            });
        }
        release.set_value();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 99}));
}

TEST(SerialQueueTest, MayBeDestroyedByItsOwnTask)
{
    auto queue = std::make_unique<SerialQueue>("com.quillmarker.test.self");
    std::promise<void> done;
    auto finished = done.get_future();
    std::promise<void> release;
    auto gate = release.get_future().share();
    queue->async([gate] { gate.wait(); });
    queue->async([&queue] { queue.reset(); });
    queue->async([&done] { done.set_value(); });  // queued before the destruction: still runs
    release.set_value();
    EXPECT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Work handed to a queue's feed without a wake: a list the test fills under
// its own lock, as a producer that must not pay for waking the queue would.
class FedList {
public:
    void handOver(int value)
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(value);
    }

    // The feed: takes what was handed over; answers `expectMore`.
    bool drain()
    {
        std::lock_guard lock(mutex_);
        ++drains_;
        taken_.insert(taken_.end(), pending_.begin(), pending_.end());
        pending_.clear();
        return expectMore_;
    }

    // What was handed over so far, as a task that takes it.
    SerialQueue::Task takeHandedOver()
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) {
            return {};
        }
        return [this, handedOver = std::exchange(pending_, {})] {
            std::lock_guard lock(mutex_);
            taken_.insert(taken_.end(), handedOver.begin(), handedOver.end());
        };
    }

    void setFeedOf(SerialQueue& queue, std::chrono::microseconds interval)
    {
        queue.setFeed([this] { return drain(); }, [this] { return takeHandedOver(); }, interval);
    }

    void setExpectMore(bool expectMore)
    {
        std::lock_guard lock(mutex_);
        expectMore_ = expectMore;
    }
    std::vector<int> taken() const
    {
        std::lock_guard lock(mutex_);
        return taken_;
    }
    int drains() const
    {
        std::lock_guard lock(mutex_);
        return drains_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> pending_;
    std::vector<int> taken_;
    int drains_ = 0;
    bool expectMore_ = true;
};

bool waitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A field of the status of one of this process's threads.
std::string threadStatus(pid_t tid, const std::string& field)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            const auto value = line.find_first_not_of(" \t", field.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return {};
}

long voluntarySwitchesOf(pid_t tid)
{
    return std::stol(threadStatus(tid, "voluntary_ctxt_switches"));
}

// Until the thread waits again (a woken thread runs until it does).
bool waitUntilAsleep(pid_t tid)
{
    return waitUntil([tid] { return threadStatus(tid, "State").starts_with("S"); });
}

// Fed work keeps its place among the tasks: a task queued after work was
// handed over sees it, one queued before does not (even when the work comes
// while the task waits behind another), whether the queue polls or sleeps.
TEST(SerialQueueFeedTest, FedWorkAndTasksKeepOneOrder)
{
    for (const bool expectMore : {true, false}) {
        SCOPED_TRACE(expectMore ? "polling" : "asleep");
        FedList list;
        list.setExpectMore(expectMore);
        SerialQueue queue("com.quillmarker.test.feed");
        list.setFeedOf(queue, std::chrono::milliseconds(1));
        std::vector<std::vector<int>> seenByTasks;  // written only on the queue
        std::promise<void> release;
        queue.async([held = release.get_future().share()] { held.wait(); });
        for (int i = 0; i < 20; ++i) {
            queue.async([&] { seenByTasks.push_back(list.taken()); });
            list.handOver(i);
        }
        release.set_value();
        queue.sync([] {});
        ASSERT_EQ(seenByTasks.size(), 20u);
        for (std::size_t i = 0; i < seenByTasks.size(); ++i) {
            EXPECT_EQ(seenByTasks[i].size(), i) << "task " << i;
        }
        std::vector<int> all(20);
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(list.taken(), all);
    }
}

// While the feed expects more, the queue takes what is handed over with no
// task and no wake; once it expects none, the queue sleeps (an idle program
// must not keep waking) until woken.
TEST(SerialQueueFeedTest, PollsOnlyWhileMoreIsExpected)
{
    FedList list;
    SerialQueue queue("com.quillmarker.test.feed");
    list.setFeedOf(queue, std::chrono::milliseconds(2));
    queue.wakeFeed();
    list.handOver(1);
    ASSERT_TRUE(waitUntil([&] { return list.taken() == std::vector<int>{1}; }))
        << "handed over while polling, taken without a wake";

    list.setExpectMore(false);
    const int drainsPolling = list.drains();
    ASSERT_TRUE(waitUntil([&] { return list.drains() > drainsPolling; }));
    // The last look answered false: asleep from here, tasks or not.
    queue.sync([] {});
    const int drainsAsleep = list.drains();
    list.handOver(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(list.drains(), drainsAsleep) << "an asleep queue looked at its feed";
    EXPECT_EQ(list.taken(), std::vector<int>{1});

    queue.wakeFeed();
    EXPECT_TRUE(waitUntil([&] { return list.taken() == std::vector<int>{1, 2}; }));
}

// What was handed over to a sleeping queue and never woken for is still
// taken when the queue goes, also by a queue whose thread never started.
TEST(SerialQueueFeedTest, DestructionTakesWhatWasHandedOverLast)
{
    for (const bool ranATask : {true, false}) {
        SCOPED_TRACE(ranATask ? "after a task" : "never ran");
        FedList list;
        list.setExpectMore(false);
        {
            SerialQueue queue("com.quillmarker.test.feed");
            list.setFeedOf(queue, std::chrono::milliseconds(50));
            if (ranATask) {
                queue.sync([] {});
            }
            list.handOver(7);
        }
        EXPECT_EQ(list.taken(), std::vector<int>{7});
    }
}

// A producer drains the feed on its own thread, as the queue, only while the
// queue is idle; meanwhile the queue's thread runs nothing of its own, and a
// task queued then runs after the drain, seeing what it took.
TEST(SerialQueueFeedTest, DrainsOnTheCallersThreadOnlyWhileTheQueueIsIdle)
{
    const std::string label = "com.quillmarker.test.feedHere";
    FedList list;
    list.setExpectMore(false);
    SerialQueue queue(label);
    std::atomic<bool> drainingAsQueue{false};
    std::promise<void> drainEntered;
    std::promise<void> releaseDrain;
    std::atomic<bool> holdDrain{false};
    std::atomic<bool> inDrain{false};
    queue.setFeed(
        [&] {
            inDrain = true;
            drainingAsQueue = queue.isCurrent();
            if (holdDrain.exchange(false)) {
                drainEntered.set_value();
                releaseDrain.get_future().wait();
            }
            const bool more = list.drain();
            inDrain = false;
            return more;
        },
        [&] { return list.takeHandedOver(); }, std::chrono::milliseconds(50));

    // Idle and never started: drained here, no thread woken or started.
    list.handOver(1);
    ASSERT_TRUE(queue.drainFeedHere());
    EXPECT_TRUE(drainingAsQueue.load());
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(list.taken(), std::vector<int>{1});
    EXPECT_EQ(test::threadsNamed(ThreadName::forLabel(label)), 0u);

    // A task in hand: the producer leaves the work to the queue.
    std::promise<void> releaseTask;
    std::promise<void> taskRunning;
    queue.async([&] {
        taskRunning.set_value();
        releaseTask.get_future().wait();
    });
    taskRunning.get_future().wait();
    list.handOver(2);
    EXPECT_FALSE(queue.drainFeedHere());
    releaseTask.set_value();
    queue.wakeFeed();
    ASSERT_TRUE(waitUntil([&] { return list.taken() == std::vector<int>{1, 2}; }));
    // A sync returns once its task is done, while the queue's thread still
    // finishes its turn: the queue is idle once that thread waits again.
    const pid_t worker = queue.syncResult([] { return static_cast<pid_t>(gettid()); });
    ASSERT_TRUE(waitUntilAsleep(worker));

    // A task queued while the feed is drained elsewhere waits for the drain.
    list.handOver(3);
    holdDrain = true;
    std::future<bool> drained = std::async(std::launch::async, [&] { return queue.drainFeedHere(); });
    drainEntered.get_future().wait();
    list.handOver(4);
    std::promise<bool> taskBesideDrain;
    queue.async([&] { taskBesideDrain.set_value(inDrain.load()); });
    EXPECT_FALSE(queue.drainFeedHere()) << "drained twice at once";
    releaseDrain.set_value();
    EXPECT_TRUE(drained.get());
    EXPECT_FALSE(taskBesideDrain.get_future().get()) << "a task ran while the feed was drained elsewhere";
    EXPECT_EQ(list.taken(), (std::vector<int>{1, 2, 3, 4}));
}

// Draining on the producer's thread saves the queue's thread its wake: a
// waiting queue thread is not woken by it when nothing waited for the drain.
TEST(SerialQueueFeedTest, DrainingElsewhereLeavesTheQueuesThreadAsleep)
{
    FedList list;
    list.setExpectMore(false);
    SerialQueue queue("com.quillmarker.test.feedHere");
    list.setFeedOf(queue, std::chrono::milliseconds(50));
    const pid_t worker = queue.syncResult([] { return static_cast<pid_t>(gettid()); });
    ASSERT_TRUE(waitUntilAsleep(worker));
    const long before = voluntarySwitchesOf(worker);
    constexpr int kDrains = 50;
    for (int i = 0; i < kDrains; ++i) {
        list.handOver(i);
        ASSERT_TRUE(queue.drainFeedHere());
        // Had the drain woken it, it runs until it waits again.
        ASSERT_TRUE(waitUntilAsleep(worker));
    }
    EXPECT_EQ(list.taken().size(), static_cast<std::size_t>(kDrains));
    // A stray wake of the machine's own making may come; one per drain may not.
    EXPECT_LT(voluntarySwitchesOf(worker) - before, kDrains / 5)
        << "the queue's thread was woken by the drains";
}

#ifndef NDEBUG
TEST(SerialQueueDeathTest, SyncOntoItsOwnQueueAbortsInDebugBuilds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SerialQueue queue("com.quillmarker.test.deadlock");
            queue.sync([&] { queue.sync([] {}); });
        },
        "sync called from its own queue");
}
#else
TEST(SerialQueueTest, SyncOntoItsOwnQueueRunsInlineAndLogsInReleaseBuilds)
{
    Log::Capture capture;
    SerialQueue queue("com.quillmarker.test.deadlock");
    std::vector<int> order;
    queue.sync([&] {
        queue.async([&] { order.push_back(2); });
        queue.sync([&] { order.push_back(1); });
    });
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(
        capture.contains("❌ SerialQueue com.quillmarker.test.deadlock: sync called from its own queue"));
}
#endif

// An idle queue's task runs on the caller's thread, holding the queue's turn;
// a busy one's waits for its turn on the queue's thread.
TEST(SerialQueueTest, SyncHereRunsOnTheCallersThreadOnlyWhileTheQueueIsIdle)
{
    const std::string label = "com.quillmarker.test.syncHere";
    SerialQueue queue(label);
    const auto caller = std::this_thread::get_id();

    // Idle and never started: run here, no thread started for it.
    std::thread::id ranOn;
    bool current = false;
    queue.syncHere([&] {
        ranOn = std::this_thread::get_id();
        current = queue.isCurrent();
    });
    EXPECT_EQ(ranOn, caller);
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(test::threadsNamed(ThreadName::forLabel(label)), 0u);

    // A task queued meanwhile waits for the turn to be given back.
    std::atomic<bool> inHere{false};
    std::promise<bool> queuedRan;
    auto queuedResult = queuedRan.get_future();
    queue.syncHere([&] {
        inHere = true;
        std::thread([&] { queue.async([&] { queuedRan.set_value(inHere.load()); }); }).join();
        // Long enough for a queue thread that ignored the turn to have run it.
        EXPECT_EQ(queuedResult.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
            << "a task ran beside the one run here";
        inHere = false;
    });
    EXPECT_FALSE(queuedResult.get());

    // A task in hand: the caller's task takes its turn after it, on the queue.
    const auto [worker, workerTid] = queue.syncResult([] {
        return std::pair{std::this_thread::get_id(), static_cast<pid_t>(gettid())};
    });
    std::promise<void> release;
    std::promise<void> running;
    std::vector<int> order;
    queue.async([&] {
        running.set_value();
        release.get_future().wait();
        order.push_back(1);
    });
    running.get_future().wait();
    // Released once this thread waits in syncHere.
    std::thread releaser([&, caller = static_cast<pid_t>(gettid())] {
        EXPECT_TRUE(waitUntilAsleep(caller));
        release.set_value();
    });
    queue.syncHere([&] {
        order.push_back(2);
        ranOn = std::this_thread::get_id();
    });
    releaser.join();
    EXPECT_EQ(ranOn, worker);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // What the task throws reaches the caller, and the turn is given back.
    // A sync returns once its task is done, while the queue's thread still
    // finishes its turn: the queue is idle once that thread waits again.
    ASSERT_TRUE(waitUntilAsleep(workerTid));
    const auto throwing = [&] {
        ranOn = std::this_thread::get_id();
        throw std::runtime_error("boom");
    };
    EXPECT_THROW(queue.syncHere(throwing), std::runtime_error);
    EXPECT_EQ(ranOn, caller);
    EXPECT_EQ(queue.syncResult([] { return 7; }), 7);
    ASSERT_TRUE(waitUntilAsleep(workerTid));
    queue.syncHere([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, caller);
}

// A queue nobody uses costs no thread; the first task starts the one it runs on.
TEST(SerialQueueTest, StartsItsThreadWithTheFirstTask)
{
    const std::string label = "com.quillmarker.test.lazySerial";
    const std::string name = ThreadName::forLabel(label);
    {
        SerialQueue unused(label);
        EXPECT_EQ(test::threadsNamed(name), 0u);
    }
    SerialQueue queue(label);
    EXPECT_EQ(test::threadsNamed(name), 0u);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_TRUE(queue.syncResult([&queue] { return queue.isCurrent(); }));
    queue.sync([] {});
    EXPECT_EQ(test::threadsNamed(name), 1u);
}

}  // namespace
}  // namespace qm
