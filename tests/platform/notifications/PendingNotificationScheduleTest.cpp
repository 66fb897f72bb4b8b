/*
 * Drives PendingNotificationSchedule through a hand-rolled main loop whose timers follow elapsed
 * time, while the wall clock is a SimClock that can jump, so clock changes and early wakeups can
 * be staged. ScheduleRig builds a schedule with two callbacks: one records each shown
 * notification's rounded offset from the start, the other stores the entries or fails on demand.
 * restart() rebuilds the schedule from what was stored. Each parameterized case runs a script on a
 * fresh rig, then checks what was shown, what is still pending and what was last stored, which
 * must match the pending list.
 */
#include "platform/notifications/PendingNotificationSchedule.h"

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/runtime/SimClock.h"

namespace qm {
namespace {

// A main loop whose timers count elapsed time, as a real one's do, while the
// wall clock is a SimClock the test may also set back: the two part as they
// do when the user changes the date.
class MonotonicTimers final : public MainLoop {
public:
    explicit MonotonicTimers(SimClock& clock) : clock_(clock) {}

    void post(Task task) override { posted_.push_back(std::move(task)); }

    // Keys each timer by its due time on the elapsed scale plus a sequence number, so two timers
    // due at the same moment run in posting order instead of colliding in the map. A cancelled
    // timer stays in the map and is skipped when reached, via the flag shared with the returned
    // ScheduledTask.
    ScheduledTask postAfter(double seconds, Task task) override
    {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        timers_.emplace(std::make_pair(elapsed_ + seconds, sequence_++), Timer{std::move(task), cancelled});
        return ScheduledTask(cancelled);
    }

    bool isMainThread() const override { return true; }

    // Lets `seconds` pass: each timer due on the way runs with the wall
    // clock moved on by the time that passed until it.
    void elapse(double seconds)
    {
        const double target = elapsed_ + seconds;
        // Posted tasks run first, so work queued before time passes is done before any timer
        // fires.
        runPosted();
        while (!timers_.empty() && timers_.begin()->first.first <= target) {
            // Extracting the node before its task runs lets the task add or cancel timers without
            // breaking iteration. begin() is re-read each pass, so a timer added by a task and due
            // within the target also runs.
            auto node = timers_.extract(timers_.begin());
            // The wall clock moves by the same step as elapsed time, so a clock set back earlier
            // stays behind by that offset. Example: with the clock set back 3600 s, a timer at
            // elapsed 60 runs while the wall clock reads start minus 3540.
            clock_.advance(node.key().first - elapsed_);
            elapsed_ = node.key().first;
            if (!node.mapped().cancelled->load()) {
                node.mapped().task();
            }
            runPosted();
        }
        // After the last due timer both clocks move the rest of the way, so elapse(59.9) leaves a
        // timer due at 60 unrun.
        clock_.advance(target - elapsed_);
        elapsed_ = target;
    }

private:
    struct Timer {
        Task task;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    void runPosted()
    {
        while (!posted_.empty()) {
            auto task = std::move(posted_.front());
            // Takes tasks from the front one at a time rather than iterating, because a running
            // task may post more; those run in the same pass.
            posted_.erase(posted_.begin());
            task();
        }
    }

    SimClock& clock_;
    double elapsed_ = 0;
    std::uint64_t sequence_ = 0;
    std::map<std::pair<double, std::uint64_t>, Timer> timers_;
    std::vector<Task> posted_;
};

using Shown = std::pair<std::string, double>;  // identifier, seconds after the start

// One schedule over a stored list that outlives it, as the file outlives the
// process; restart() builds the next process's schedule from what was stored.
struct ScheduleRig {
    SimClock clock;
    MonotonicTimers timers{clock};
    // Read once at construction, before any advance; all shown offsets and expected fire dates are
    // measured from it. Declared after `clock`, so the clock already exists.
    const double start = clock.now();
    std::vector<PendingNotification> stored;
    bool writesFail = false;
    std::vector<Shown> shown;
    // Optional so the schedule can be destroyed and rebuilt in place while `stored` survives,
    // standing for the file across processes.
    std::optional<PendingNotificationSchedule> schedule;

    ScheduleRig() { launch(); }

    void launch()
    {
        schedule.emplace(
            timers, clock,
            [this](const UserNotification& notification) {
                // Hundredths of a second: a timer may wake a hair early.
                shown.emplace_back(notification.request.identifier,
                                   std::round((notification.date - start) * 100) / 100);
            },
            [this](const std::vector<PendingNotification>& entries) {
                // Returns the error without touching `stored`, so a failed write leaves the last
                // successful contents in place.
                if (writesFail) {
                    return std::make_error_code(std::errc::no_space_on_device);
                }
                stored = entries;
                return std::error_code();
            });
        // Re-arms whatever the previous schedule wrote; on the first launch the list is empty.
        schedule->restore(stored);
    }

    void restart()
    {
        schedule.reset();
        launch();
    }

    // Builds a one-off or repeating time-interval request. An empty error code means the add and
    // its write both succeeded.
    std::error_code add(const std::string& identifier, double interval, bool repeats = false)
    {
        NotificationRequest request;
        request.identifier = identifier;
        request.content.title = "Timer finished";
        request.trigger = NotificationTrigger::timeInterval(interval, repeats);
        return schedule->add(std::move(request));
    }

    std::vector<std::string> pending() const
    {
        std::vector<std::string> result;
        for (const auto& request : schedule->requests()) {
            result.push_back(request.identifier);
        }
        return result;
    }

    std::vector<std::string> storedIdentifiers() const
    {
        std::vector<std::string> result;
        for (const auto& entry : stored) {
            result.push_back(entry.request.identifier);
        }
        return result;
    }
};

struct ScheduleCase {
    const char* name;
    std::function<void(ScheduleRig&)> script;
    std::vector<Shown> shown;
    std::vector<std::string> pending;  // in the schedule and in what is stored alike
};

// Lets gtest name a case by its `name` in failure output instead of printing the std::function
// member.
void PrintTo(const ScheduleCase& c, std::ostream* os)
{
    *os << c.name;
}

class PendingNotificationScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(PendingNotificationScheduleTest, ShowsEachRequestOnceAtItsTime)
{
    ScheduleRig rig;
    GetParam().script(rig);
    EXPECT_EQ(rig.shown, GetParam().shown);
    EXPECT_EQ(rig.pending(), GetParam().pending);
    // The stored list must match the pending one, so every change to the schedule has to reach the
    // write callback.
    EXPECT_EQ(rig.storedIdentifiers(), GetParam().pending);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PendingNotificationScheduleTest,
    ::testing::Values(ScheduleCase{"Due",
                                   [](ScheduleRig& rig) {
                                       ASSERT_FALSE(rig.add("T", 60));
                                       // Sixty seconds of elapsed time lands exactly on the due
                                       // time, and the timer loop compares with <=, so the timer
                                       // fires.
                                       rig.timers.elapse(60);
                                   },
                                   {{"T", 60}},
                                   {}},
                      ScheduleCase{"NotYetDue",
                                   [](ScheduleRig& rig) {
                                       ASSERT_FALSE(rig.add("T", 60));
                                       rig.timers.elapse(59.9);
                                   },
                                   {},
                                   {"T"}},
                      // The timer wakes an hour before the wall clock reads the fire date:
                      // it waits for the rest instead of showing it early or dropping it.
                      ScheduleCase{"ClockSetBack",
                                   [](ScheduleRig& rig) {
                                       ASSERT_FALSE(rig.add("T", 60));
                                       rig.clock.advance(-3600);
                                       // After 60 s of elapsed time the wall clock is still 3540 s
                                       // short of the fire date, so the request must stay pending.
                                       rig.timers.elapse(60);
                                       ASSERT_EQ(rig.pending(), std::vector<std::string>{"T"});
                                       // The next 3600 s carry the wall clock past the fire date,
                                       // and the shown date is the fire date, 60 s after the
                                       // start.
                                       rig.timers.elapse(3600);
                                   },
                                   {{"T", 60}},
                                   {}},
                      ScheduleCase{"RemovedBeforeDue",
                                   [](ScheduleRig& rig) {
                                       ASSERT_FALSE(rig.add("T", 60));
                                       ASSERT_FALSE(rig.add("U", 90));
                                       rig.timers.elapse(30);
                                       // Unknown identifiers in a removal are ignored alongside
                                       // the known one.
                                       rig.schedule->remove({"T", "unknown"});
                                       rig.timers.elapse(120);
                                   },
                                   {{"U", 90}},
                                   {}},
                      ScheduleCase{"AllRemovedBeforeDue",
                                   [](ScheduleRig& rig) {
                                       ASSERT_FALSE(rig.add("T", 60));
                                       ASSERT_FALSE(rig.add("U", 90));
                                       rig.schedule->removeAll();
                                       rig.timers.elapse(120);
                                   },
                                   {},
                                   {}},
                      ScheduleCase{"ReplacedUnderItsIdentifier",
                                   [](ScheduleRig& rig) {
                                       ASSERT_FALSE(rig.add("T", 60));
                                       // Adding under an existing identifier replaces the first
                                       // request, so nothing is shown at 60 and only the 120 s
                                       // interval counts.
                                       ASSERT_FALSE(rig.add("T", 120));
                                       rig.timers.elapse(200);
                                   },
                                   {{"T", 120}},
                                   {}},
                      ScheduleCase{"PersistedAndReArmed",
                                   [](ScheduleRig& rig) {
                                       ASSERT_FALSE(rig.add("T", 60));
                                       rig.timers.elapse(20);
                                       // Rebuilt from storage at 20 s, the request keeps its fire
                                       // date of 60. Restarting a fresh 60 s interval would have
                                       // shown it at 80 instead.
                                       rig.restart();
                                       rig.timers.elapse(100);
                                   },
                                   {{"T", 60}},
                                   {}},
                      ScheduleCase{"PassedWhileTheProgramWasOff",
                                   [](ScheduleRig& rig) {
                                       ASSERT_FALSE(rig.add("T", 60));
                                       rig.schedule.reset();
                                       // Ten minutes pass on the wall clock but none on the
                                       // timers. elapse(0) then only runs posted work and
                                       // zero-delay timers. The relaunched schedule shows the
                                       // overdue request there, dated when shown (600), not at its
                                       // fire date of 60.
                                       rig.clock.advance(600);
                                       rig.launch();
                                       rig.timers.elapse(0);
                                   },
                                   {{"T", 600}},
                                   {}},
                      ScheduleCase{"RepeatingStaysPendingWithItsNextDate",
                                   [](ScheduleRig& rig) {
                                       ASSERT_FALSE(rig.add("R", 60, true));
                                       rig.timers.elapse(150);
                                       // By 150 s it has shown at 60 and 120. The restarted
                                       // schedule picks up the stored next date of 180, reaches it
                                       // after 30 more seconds, and then stores 240.
                                       rig.restart();
                                       rig.timers.elapse(30);
                                       ASSERT_TRUE(rig.stored.at(0).fireAt);
                                       EXPECT_EQ(*rig.stored.at(0).fireAt, rig.start + 240);
                                   },
                                   {{"R", 60}, {"R", 120}, {"R", 180}},
                                   {"R"}},
                      // A timer that wakes a hair before the date still counts as due, and
                      // the next date is counted from the date, not from the early clock.
                      ScheduleCase{"RepeatingWokenAHairEarlyFiresOncePerInterval",
                                   [](ScheduleRig& rig) {
                                       ASSERT_FALSE(rig.add("R", 60, true));
                                       // Half a millisecond back, the timer for 60 runs while the
                                       // wall clock reads 59.9995. The next date is 120, so
                                       // elapsing to 61 shows it once, rounded to 60.
                                       rig.clock.advance(-0.0005);
                                       rig.timers.elapse(61);
                                   },
                                   {{"R", 60}},
                                   {"R"}},
                      ScheduleCase{"AnAddThatCannotBeWrittenChangesNothing",
                                   [](ScheduleRig& rig) {
                                       ASSERT_FALSE(rig.add("T", 60));
                                       rig.writesFail = true;
                                       // With writes failing, neither replacing T with a 30 s
                                       // interval nor adding U takes effect: T still shows at 60
                                       // and U never appears.
                                       EXPECT_EQ(rig.add("T", 30), std::errc::no_space_on_device);
                                       EXPECT_EQ(rig.add("U", 30), std::errc::no_space_on_device);
                                       rig.writesFail = false;
                                       rig.timers.elapse(60);
                                   },
                                   {{"T", 60}},
                                   {}}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) { return std::string(info.param.name); });

// A removal and a due request that cannot be written are not undone: what the
// user removed stays removed, and what came due is shown.
TEST(PendingNotificationScheduleWrites, FailuresNeitherRestoreNorSwallowARequest)
{
    ScheduleRig rig;
    ASSERT_FALSE(rig.add("T", 60));
    ASSERT_FALSE(rig.add("U", 90));
    rig.writesFail = true;
    rig.schedule->remove({"T"});
    // T's removal stands despite its failed write. U is shown at 90 even though writing its
    // removal from the list also fails, and nothing stays pending.
    rig.timers.elapse(90);
    EXPECT_EQ(rig.shown, (std::vector<Shown>{{"U", 90}}));
    EXPECT_TRUE(rig.pending().empty());
}

}  // namespace
}  // namespace qm
