// When the engine looks again at a global engine it does not want: after the
// changes stop for a moment, and at the latest a bound after they began.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/ibus/IBusGlobalEngineWait.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Plays changes of the global engine at the given times (from the start)
// through a wait as the engine's main loop does: each look set up runs at its
// time, the changes and looks in time order. Hands back the times the engine
// looked.
std::vector<milliseconds> looksFor(const std::vector<milliseconds>& changes)
{
    IBusGlobalEngineWait wait(2000ms, 6000ms);
    const IBusGlobalEngineWait::Clock::time_point start{};
    std::multimap<milliseconds, unsigned> timers;
    std::vector<milliseconds> looks;
    const auto runTimersUntil = [&](milliseconds until) {
        while (!timers.empty() && timers.begin()->first <= until) {
            const auto [at, ticket] = *timers.begin();
            timers.erase(timers.begin());
            if (wait.lookDue(ticket)) {
                looks.push_back(at);
            }
        }
    };
    for (const milliseconds at : changes) {
        runTimersUntil(at - 1ms);
        if (const auto look = wait.changed(start + at)) {
            timers.emplace(at + look->in, look->ticket);
        }
    }
    runTimersUntil(milliseconds::max());
    EXPECT_FALSE(wait.waiting());
    return looks;
}

std::vector<milliseconds> changesEvery(milliseconds step, milliseconds to)
{
    std::vector<milliseconds> times;
    for (milliseconds at = 0ms; at <= to; at += step) {
        times.push_back(at);
    }
    return times;
}

TEST(IBusGlobalEngineWait, LooksOnceTheChangesStopOrTheWaitGrewLong)
{
    struct Case {
        std::string what;
        std::vector<milliseconds> changes;
        std::vector<milliseconds> looks;
    };
    const std::vector<Case> cases{
        {"one change", {0ms}, {2000ms}},
        {"a change during the wait restarts it", {0ms, 1500ms}, {3500ms}},
        {"changes that never stop for long",
         changesEvery(700ms, 30000ms),
         {6000ms, 12300ms, 18600ms, 24900ms, 31200ms}},
        {"changes up to the bound", {0ms, 1500ms, 3000ms, 4500ms, 5900ms}, {6000ms}},
        {"a change as the bound comes", {0ms, 1500ms, 3000ms, 4500ms, 6000ms}, {6000ms}},
        {"a change after a look starts a wait of its own", {0ms, 2500ms, 3000ms}, {2000ms, 5000ms}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looksFor(c.changes), c.looks) << c.what;
    }
}

// Of two looks set up at the same moment, the later one is taken, once.
TEST(IBusGlobalEngineWait, AReplacedLookIsNotTaken)
{
    IBusGlobalEngineWait wait(2000ms, 6000ms);
    const IBusGlobalEngineWait::Clock::time_point now{};
    const auto first = wait.changed(now);
    const auto second = wait.changed(now);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(wait.lookDue(first->ticket));
    EXPECT_TRUE(wait.waiting());
    EXPECT_TRUE(wait.lookDue(second->ticket));
    EXPECT_FALSE(wait.lookDue(second->ticket));
}

}  // namespace
}  // namespace qm
