/*
 * Exercises CaptureTransitionPhase directly, with no desktop or event loop. begin() starts a
 * transition and returns its generation, one more than the last. The tests expect calls that name
 * a replaced generation to leave the newer transition alone. They also walk the steps removing,
 * handedOver and heldUntilCaptureEnds, check when the failsafe's giveUp() succeeds, check what
 * captureEnded() does to each kind of transition and what it returns, and drive the shared state
 * from three threads at once.
 */
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/CaptureTransitionPhase.h"

namespace qm::test {
namespace {

using Step = CaptureTransitionPhase::Step;

TEST(CaptureTransitionPhaseTest, ATransitionANewerOneReplacedChangesNothing)
{
    CaptureTransitionPhase phase;
    const std::uint64_t first = phase.begin();
    phase.release();  // its keys pass: a newer trigger may begin
    const std::uint64_t second = phase.begin();
    ASSERT_EQ(second, first + 1);

    // Every call from here down names the replaced generation; the checks after them expect the
    // second transition to be untouched, still removing and holding.
    EXPECT_TRUE(phase.load().isCancelled(first));
    EXPECT_FALSE(phase.load().isCurrent(first));
    EXPECT_FALSE(phase.handOver(first));
    phase.endHold(first);
    phase.holdUntilCaptureEnds(first, true);
    phase.abandon(first);
    EXPECT_FALSE(phase.giveUp(first));

    const CaptureTransitionPhase::State state = phase.load();
    EXPECT_EQ(state.generation, second);
    EXPECT_EQ(state.step, Step::removing);
    EXPECT_TRUE(state.holding);
    EXPECT_TRUE(state.isCurrent(second));
}

TEST(CaptureTransitionPhaseTest, TheFailsafeGivesUpOnlyOnATransitionStillHoldingAndNotWaitingForItsCapture)
{
    struct Case {
        const char* what;
        void (*before)(CaptureTransitionPhase&, std::uint64_t);
        bool givesUp;
    };
    // Each case brings a fresh transition to one step before giveUp(); only the two whose keys are
    // still held and not waiting for a capture expect it to succeed.
    const Case cases[] = {
        {"removing", [](CaptureTransitionPhase&, std::uint64_t) {}, true},
        {"handed over, keys going back",
         [](CaptureTransitionPhase& phase, std::uint64_t generation) { (void)phase.handOver(generation); },
         true},
        {"keys waiting for its capture to end",
         [](CaptureTransitionPhase& phase, std::uint64_t generation) {
             phase.holdUntilCaptureEnds(generation, false);
         },
         false},
        {"its keys let pass", [](CaptureTransitionPhase& phase, std::uint64_t) { phase.release(); }, false},
        {"its hold ended",
         [](CaptureTransitionPhase& phase, std::uint64_t generation) { phase.endHold(generation); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureTransitionPhase phase;
        const std::uint64_t generation = phase.begin();
        c.before(phase, generation);
        // Read before giveUp() so the check below can show that giving up leaves holding as it
        // was.
        const bool wasHolding = phase.load().holding;
        EXPECT_EQ(phase.giveUp(generation), c.givesUp);
        const CaptureTransitionPhase::State state = phase.load();
        EXPECT_EQ(state.cancelled, c.givesUp);
        // Giving up opens nothing; the keys still go back before the hold ends.
        EXPECT_EQ(state.holding, wasHolding);
        if (c.givesUp) {
            // A successful give-up leaves the step at handedOver, whether it started at removing
            // or was already handed over.
            EXPECT_EQ(state.step, Step::handedOver);
        }
    }
}

TEST(CaptureTransitionPhaseTest, CaptureEndingCancelsWhatStillHoldsKeysAndHandsOverWhatWaitedForIt)
{
    {
        SCOPED_TRACE("a capture opened with no transition");
        CaptureTransitionPhase phase;
        phase.captureOpened();
        EXPECT_TRUE(phase.load().busy());
        // captureEnded() returns the state from before the end, so captureOpen is still true here
        // while the load() after it shows nothing busy.
        const CaptureTransitionPhase::State before = phase.captureEnded();
        EXPECT_TRUE(before.captureOpen);
        EXPECT_FALSE(before.holding);
        EXPECT_FALSE(phase.load().busy());
        EXPECT_FALSE(phase.load().cancelled);
    }
    {
        SCOPED_TRACE("a transition whose removal is still under way");
        CaptureTransitionPhase phase;
        const std::uint64_t generation = phase.begin();
        phase.captureOpened();
        EXPECT_TRUE(phase.load().opened);
        (void)phase.captureEnded();
        const CaptureTransitionPhase::State state = phase.load();
        // Ending the capture while the removal still runs cancels that generation without moving
        // its step.
        EXPECT_TRUE(state.isCancelled(generation));
        EXPECT_EQ(state.step, Step::removing);
        EXPECT_TRUE(state.holding);  // its end gives the keys back, then lowers it
        EXPECT_FALSE(state.captureOpen);
    }
    {
        SCOPED_TRACE("keys typed after the Return waited for the capture to end");
        CaptureTransitionPhase phase;
        const std::uint64_t generation = phase.begin();
        phase.captureOpened();
        ASSERT_TRUE(phase.handOver(generation));
        // handOver() must succeed first; the keys then wait for the open capture, and
        // captureEnded() reports that waiting step before handing it over.
        phase.holdUntilCaptureEnds(generation, true);
        const CaptureTransitionPhase::State before = phase.captureEnded();
        EXPECT_EQ(before.step, Step::heldUntilCaptureEnds);
        EXPECT_TRUE(before.removed);
        // Given back once: a second end finds it handed over.
        EXPECT_EQ(phase.load().step, Step::handedOver);
        EXPECT_EQ(phase.captureEnded().step, Step::handedOver);
    }
    {
        SCOPED_TRACE("a transition whose keys were let pass");
        CaptureTransitionPhase phase;
        const std::uint64_t generation = phase.begin();
        phase.release();
        (void)phase.captureEnded();
        EXPECT_TRUE(phase.load().isCurrent(generation));  // its removal still opens its capture
    }
}

TEST(CaptureTransitionPhaseTest, ANewTransitionKeepsCaptureModeOpenAndForgetsTheLastOnesSteps)
{
    CaptureTransitionPhase phase;
    const std::uint64_t first = phase.begin();
    phase.captureOpened();
    // The cancel, hand-over and ended hold give the first transition steps and flags for the
    // begin() below to forget.
    phase.cancel();
    ASSERT_TRUE(phase.handOver(first));
    phase.endHold(first);
    EXPECT_TRUE(phase.load().captureOpen);

    // The new begin() clears cancelled and opened, restarts at removing with holding on, and
    // carries captureOpen over.
    const std::uint64_t second = phase.begin();
    const CaptureTransitionPhase::State state = phase.load();
    EXPECT_EQ(state.generation, second);
    EXPECT_TRUE(state.captureOpen);
    EXPECT_TRUE(state.holding);
    EXPECT_FALSE(state.cancelled);
    EXPECT_FALSE(state.opened);
    EXPECT_EQ(state.step, Step::removing);
}

// Every thread changes the one word at once: no change is lost.
TEST(CaptureTransitionPhaseTest, ChangesFromSeveralThreadsAreNotLost)
{
    CaptureTransitionPhase phase;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&phase] {
            for (int i = 0; i < kRounds; ++i) {
                const std::uint64_t generation = phase.begin();
                phase.endHold(generation);
            }
        });
    }
    // A third thread opens, cancels and ends a capture each round, racing the begin() calls on the
    // same state.
    threads.emplace_back([&phase] {
        for (int i = 0; i < kRounds; ++i) {
            phase.captureOpened();
            phase.cancel();
            (void)phase.captureEnded();
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    const CaptureTransitionPhase::State state = phase.load();
    // Two threads times 20000 begin() calls must give a generation of exactly 40000; captureOpen
    // is false because each round of the third thread ends with captureEnded().
    EXPECT_EQ(state.generation, 2u * kRounds);
    EXPECT_FALSE(state.captureOpen);
}

}  // namespace
}  // namespace qm::test
