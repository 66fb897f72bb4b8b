#include "platform/runtime/SerialQueue.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/Log.h"
#include "platform/runtime/ThreadName.h"

namespace qm {

struct SerialQueueCore;

namespace {

// The queue whose worker this thread is, if any.
thread_local const SerialQueueCore* currentCore = nullptr;

}  // namespace

// What the worker thread shares with the queue object. The thread keeps its own
// reference so that a queue destroyed from one of its own tasks stays usable
// until that task returns. Not of file scope: the queue's State, which the
// header declares, holds one.
struct SerialQueueCore {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<SerialQueue::Task> tasks;
    bool stopping = false;
    std::function<bool()> feed;
    std::function<SerialQueue::Task()> takeFed;
    std::chrono::microseconds feedInterval{0};
    bool feedWake = false;
    // The worker is running a task or the feed.
    bool running = false;
    // Another thread stands in for the worker (drainFeedHere, syncHere).
    bool elsewhere = false;

    void run()
    {
        ThreadName::setCurrent(label);
        currentCore = this;
        // While the feed expects more, the thread looks at it every interval
        // instead of waiting to be woken.
        bool polling = false;
        for (;;) {
            SerialQueue::Task task;
            bool last = false;
            bool fed = false;
            {
                std::unique_lock lock(mutex);
                const auto ready = [&] { return !elsewhere && (stopping || feedWake || !tasks.empty()); };
                if (polling) {
                    wake.wait_for(lock, feedInterval, ready);
                } else {
                    wake.wait(lock, ready);
                }
                if (elsewhere) {
                    // Timed out while another thread stands in: the feed is
                    // looked at once that is done, not meanwhile.
                    continue;
                }
                running = true;
                if (!tasks.empty()) {
                    // A wake of the feed stays for when the tasks are done.
                    task = std::move(tasks.front());
                    tasks.pop_front();
                } else {
                    feedWake = false;
                    fed = static_cast<bool>(feed);
                    last = stopping;
                }
            }
            if (task) {
                // What the feed holds was handed over after every queued task.
                task();
            } else if (fed) {
                polling = feed();
            }
            {
                std::lock_guard lock(mutex);
                running = false;
            }
            if (last) {
                return;
            }
        }
    }
};

struct SerialQueue::State {
    std::shared_ptr<SerialQueueCore> core;
    // Started by the first task or the first wake of the feed (under the
    // core's lock): a queue that is never used costs no thread.
    std::thread thread;

    void startThreadLocked()
    {
        if (!thread.joinable()) {
            thread = std::thread([core = core] { core->run(); });
        }
    }

    // Takes the worker's turn for the calling thread when the queue is idle
    // (no task queued or running, nobody else standing in, not stopping) and
    // has a feed or not, as `withFeed` says.
    static bool standIn(SerialQueueCore& core, bool withFeed)
    {
        std::lock_guard lock(core.mutex);
        if (static_cast<bool>(core.feed) != withFeed || core.stopping || core.running || core.elsewhere ||
            !core.tasks.empty()) {
            return false;
        }
        core.elsewhere = true;
        return true;
    }

    // Gives the turn back; with `feedExpectsMore` the worker looks at the
    // feed soon.
    void standDown(SerialQueueCore& core, bool feedExpectsMore)
    {
        bool waitedFor = false;
        {
            std::lock_guard lock(core.mutex);
            core.elsewhere = false;
            if (feedExpectsMore && !core.stopping) {
                core.feedWake = true;
                startThreadLocked();
            }
            waitedFor = core.stopping || core.feedWake || !core.tasks.empty();
        }
        // Only tasks queued meanwhile, or the queue's end, wait for this:
        // waking the queue's thread for nothing would cost what this saves.
        if (waitedFor) {
            core.wake.notify_one();
        }
    }
};

SerialQueue::SerialQueue(std::string label) : state_(std::make_unique<State>())
{
    state_->core = std::make_shared<SerialQueueCore>();
    state_->core->label = std::move(label);
}

SerialQueue::~SerialQueue()
{
    auto& core = *state_->core;
    {
        std::lock_guard lock(core.mutex);
        core.stopping = true;
        // What was handed over to a queue that never ran still gets its turn.
        if (core.feed) {
            state_->startThreadLocked();
        }
    }
    core.wake.notify_all();
    if (!state_->thread.joinable()) {
        return;
    }
    if (isCurrent()) {
        // Destroyed by one of its own tasks: the thread drains the rest after
        // this task returns and then ends; joining here would wait for itself.
        state_->thread.detach();
    } else {
        state_->thread.join();
    }
}

const std::string& SerialQueue::label() const
{
    return state_->core->label;
}

void SerialQueue::async(Task task)
{
    auto& core = *state_->core;
    {
        std::lock_guard lock(core.mutex);
        // Under the lock: what was handed over before `task` runs before it,
        // and what comes after it, after it, however many threads queue tasks.
        if (core.takeFed) {
            if (Task handedOver = core.takeFed()) {
                core.tasks.push_back(std::move(handedOver));
            }
        }
        core.tasks.push_back(std::move(task));
        state_->startThreadLocked();
    }
    core.wake.notify_one();
}

void SerialQueue::sync(const Task& task)
{
    if (isCurrent()) {
        // Waiting for a task queued behind the one that waits can never end.
        const std::string message = fmt::format(
            "❌ SerialQueue {}: sync called from its own queue (it would wait for itself)", label());
#ifndef NDEBUG
        Log::log(message);
        std::abort();
#else
        // Release builds run the task at once on this same thread, ahead of the
        // tasks already queued, rather than hang the queue for good.
        Log::log(message + "; running the task inline");
        task();
        return;
#endif
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr error;
    async([&] {
        try {
            task();
        } catch (...) {
            error = std::current_exception();
        }
        // Notify under the lock: the waiter's stack frame ends as soon as it sees `done`.
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
    if (error) {
        std::rethrow_exception(error);
    }
}

void SerialQueue::setFeed(std::function<bool()> drain, std::function<Task()> takeHandedOver,
                          std::chrono::microseconds interval)
{
    auto& core = *state_->core;
    std::lock_guard lock(core.mutex);
    core.feed = std::move(drain);
    core.takeFed = std::move(takeHandedOver);
    core.feedInterval = interval;
}

void SerialQueue::wakeFeed()
{
    auto& core = *state_->core;
    {
        std::lock_guard lock(core.mutex);
        core.feedWake = true;
        state_->startThreadLocked();
    }
    core.wake.notify_one();
}

bool SerialQueue::drainFeedHere()
{
    // Kept: a destruction waiting for this drain may end once it is marked done.
    const std::shared_ptr<SerialQueueCore> core = state_->core;
    if (!State::standIn(*core, true)) {
        return false;
    }
    const SerialQueueCore* const previous = std::exchange(currentCore, core.get());
    const bool expectsMore = core->feed();
    currentCore = previous;
    // More expected soon: the queue's own thread looks for it.
    state_->standDown(*core, expectsMore);
    return true;
}

void SerialQueue::syncHere(const Task& task)
{
    // Kept: a destruction waiting for this task may end once it is marked done.
    const std::shared_ptr<SerialQueueCore> core = state_->core;
    // Work handed over to a feed must keep its place ahead of the task.
    if (isCurrent() || !State::standIn(*core, false)) {
        sync(task);
        return;
    }
    struct Turn {
        State& state;
        SerialQueueCore& core;
        const SerialQueueCore* previous = std::exchange(currentCore, &core);
        ~Turn()
        {
            currentCore = previous;
            state.standDown(core, false);
        }
    } turn{*state_, *core};
    task();
}

bool SerialQueue::isCurrent() const
{
    return currentCore == state_->core.get();
}

}  // namespace qm
