/*
 * A hand-driven main loop for tests, whose delayed work follows a simulated clock rather than real
 * time. post() queues ready tasks, and postAfter() files delayed ones under (due time, sequence)
 * with a shared cancel flag that the returned ScheduledTask holds. runUntilIdle, advance and
 * runUntil take entries one at a time under mutex_ and run them after the lock is released, so a
 * task may post more work. Each of these calls first makes the calling thread the main thread.
 */
#include "platform/sim/runtime/SimMainLoop.h"

#include <algorithm>
#include <chrono>

namespace qm {

SimMainLoop::SimMainLoop(SimClock& clock) : clock_(clock), mainThread_(std::this_thread::get_id()) {}

SimMainLoop::~SimMainLoop() = default;

void SimMainLoop::post(Task task)
{
    {
        std::lock_guard lock(mutex_);
        // A posted task has no cancel flag, so it cannot be cancelled; runEntry allows for the
        // null.
        ready_.push_back(Entry{std::move(task), nullptr});
    }
    posted_.notify_all();
}

ScheduledTask SimMainLoop::postAfter(double seconds, Task task)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // A negative delay counts as zero, so a timer is never due before now: at now 10,
    // postAfter(-2, …) is due at 10.
    const double due = clock_.now() + std::max(seconds, 0.0);
    {
        std::lock_guard lock(mutex_);
        // Equal due times keep their posting order through the sequence number.
        delayed_.emplace(DueKey{due, nextSequence_++}, Entry{std::move(task), cancelled});
    }
    posted_.notify_all();
    return ScheduledTask(cancelled);
}

bool SimMainLoop::isMainThread() const
{
    return mainThread_.load() == std::this_thread::get_id();
}

void SimMainLoop::becomeMainThread()
{
    mainThread_.store(std::this_thread::get_id());
}

void SimMainLoop::dropCancelledFront(std::vector<Entry>& garbage)
{
    // Only the front is cleared, which is enough for takeNext to see a live first timer. Removed
    // entries go to `garbage`, so their captures are destroyed after mutex_ is released.
    while (!delayed_.empty() && delayed_.begin()->second.cancelled->load()) {
        garbage.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
    }
}

std::optional<SimMainLoop::Entry> SimMainLoop::takeNext(double limit, bool postedFirst,
                                                        std::vector<Entry>& garbage, double* due)
{
    std::lock_guard lock(mutex_);
    // Ready tasks come first here; advance passes false because it drains ready work itself after
    // each timer.
    if (postedFirst && !ready_.empty()) {
        Entry entry = std::move(ready_.front());
        ready_.pop_front();
        return entry;
    }
    dropCancelledFront(garbage);
    if (delayed_.empty() || delayed_.begin()->first.first > limit) {
        return std::nullopt;
    }
    if (due) {
        *due = delayed_.begin()->first.first;
    }
    Entry entry = std::move(delayed_.begin()->second);
    delayed_.erase(delayed_.begin());
    return entry;
}

bool SimMainLoop::runEntry(Entry& entry)
{
    // Cancelled between being taken and being run: it must still never run.
    if (entry.cancelled && entry.cancelled->load()) {
        return false;
    }
    if (entry.task) {
        entry.task();
    }
    return true;
}

std::size_t SimMainLoop::runUntilIdle()
{
    becomeMainThread();
    std::size_t ran = 0;
    for (;;) {
        std::vector<Entry> garbage;
        // The limit is the current time, so due timers run but the clock does not move.
        auto entry = takeNext(clock_.now(), true, garbage);
        garbage.clear();
        if (!entry) {
            return ran;
        }
        ran += runEntry(*entry) ? 1 : 0;
    }
}

std::size_t SimMainLoop::advance(double seconds)
{
    becomeMainThread();
    // The target is fixed before any work runs. At now 5, advance(3) with a timer due at 6 sets
    // the clock to 6, runs the timer and whatever it posted, then sets the clock to 8.
    const double target = clock_.now() + std::max(seconds, 0.0);
    std::size_t ran = runUntilIdle();
    for (;;) {
        std::vector<Entry> garbage;
        double due = 0;
        auto entry = takeNext(target, false, garbage, &due);
        garbage.clear();
        if (!entry) {
            break;
        }
        if (due > clock_.now()) {
            clock_.set(due);
        }
        ran += runEntry(*entry) ? 1 : 0;
        // The timer's captures are released before the work it posted runs.
        entry.reset();
        ran += runUntilIdle();
    }
    if (clock_.now() < target) {
        clock_.set(target);
    }
    return ran;
}

bool SimMainLoop::runUntil(const std::function<bool()>& done, double realTimeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(realTimeoutSeconds, 0.0)));
    // What `done` reads may be set by another thread that posts nothing here
    // (a tap thread publishing its tap): look again every few milliseconds.
    constexpr auto lookAgain = std::chrono::milliseconds(5);
    for (;;) {
        runUntilIdle();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::unique_lock lock(mutex_);
        const auto wakeAt = std::min(deadline, std::chrono::steady_clock::now() + lookAgain);
        // Wakes early for posted work or for a live timer already due. The simulated clock does
        // not move here, so a timer that is not yet due waits for another caller to advance it.
        posted_.wait_until(lock, wakeAt, [&] {
            if (!ready_.empty()) {
                return true;
            }
            auto first = std::find_if(delayed_.begin(), delayed_.end(),
                                      [](const auto& item) { return !item.second.cancelled->load(); });
            return first != delayed_.end() && first->first.first <= clock_.now();
        });
    }
}

std::size_t SimMainLoop::pendingCount() const
{
    std::lock_guard lock(mutex_);
    // Cancelled timers stay in delayed_ until they reach the front, so they are left out of the
    // count.
    return ready_.size() +
           static_cast<std::size_t>(std::count_if(delayed_.begin(), delayed_.end(), [](const auto& item) {
               return !item.second.cancelled->load();
           }));
}

std::optional<double> SimMainLoop::nextDueTime() const
{
    std::lock_guard lock(mutex_);
    for (const auto& [key, entry] : delayed_) {
        if (!entry.cancelled->load()) {
            return key.first;
        }
    }
    return std::nullopt;
}

}  // namespace qm
