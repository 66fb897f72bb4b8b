#include "capture/CaptureKeyBacklog.h"

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/keyboard/KeyboardDriver.h"
#include "platform/sim/runtime/SimClock.h"

namespace qm::test {
namespace {

// One thing that happens to the overlay's line while its capture opens.
struct BacklogStep {
    enum class Kind {
        held,     // the event tap holds keys (text, or a chord such as "delete")
        live,     // the event tap lets a key through to the overlay, which is on its way there
        arrives,  // the overlay gets the oldest key on its way, takes what is due and adds it
        take,     // the main loop's hand-over of what is due
        wait,     // `text` seconds pass
    };
    Kind kind;
    std::string text;
};

struct BacklogCase {
    const char* name;
    std::vector<BacklogStep> steps;
    std::string line;
    CaptureKeyBacklog::Ending ending = CaptureKeyBacklog::Ending::none;
};

void PrintTo(const BacklogCase& backlogCase, std::ostream* out)
{
    *out << backlogCase.name;
}

using Kind = BacklogStep::Kind;

BacklogStep held(std::string text)
{
    return {Kind::held, std::move(text)};
}
BacklogStep live(std::string text)
{
    return {Kind::live, std::move(text)};
}
const BacklogStep arrives{Kind::arrives, {}};
const BacklogStep take{Kind::take, {}};
BacklogStep wait(std::string seconds)
{
    return {Kind::wait, std::move(seconds)};
}

std::vector<KeyEvent> keysFor(const std::string& text)
{
    if (text == "delete" || text == "return" || text == "esc") {
        return KeyboardDriver::eventsForChord(text);
    }
    return KeyboardDriver::eventsForText(text);
}

class CaptureKeyBacklogOrder : public ::testing::TestWithParam<BacklogCase> {
protected:
    // Plays the steps; the line as the overlay shows it at the end.
    std::string play(const std::vector<BacklogStep>& steps)
    {
        std::string line;
        std::deque<std::string> onTheirWay;
        const auto takeDue = [&] {
            CaptureKeyBacklog::Taken taken = backlog.take(line);
            line = std::move(taken.message);
            if (taken.ending != CaptureKeyBacklog::Ending::none) {
                ending = taken.ending;
            }
        };
        for (const BacklogStep& step : steps) {
            switch (step.kind) {
            case Kind::held:
                for (const KeyEvent& event : keysFor(step.text)) {
                    EXPECT_NE(backlog.keep(event), CaptureKeyBacklog::Keeping::refused);
                }
                break;
            case Kind::live:
                backlog.passedLive();
                onTheirWay.push_back(step.text);
                break;
            case Kind::arrives:
                // As the overlay does: what is due goes in before the key.
                takeDue();
                backlog.liveKeyArrived();
                line += onTheirWay.front();
                onTheirWay.pop_front();
                break;
            case Kind::take:
                takeDue();
                break;
            case Kind::wait:
                clock.advance(std::stod(step.text));
                break;
            }
        }
        return line;
    }

    SimClock clock;
    CaptureKeyBacklog backlog{clock};
    CaptureKeyBacklog::Ending ending = CaptureKeyBacklog::Ending::none;
};

// The line keeps the order the keys were typed in, whichever comes first to
// the overlay: the main loop's hand-over of the keys held, or the keys the
// window system brings it itself.
TEST_P(CaptureKeyBacklogOrder, TheLineKeepsTheOrderTyped)
{
    EXPECT_EQ(play(GetParam().steps), GetParam().line);
    EXPECT_EQ(ending, GetParam().ending);
}

INSTANTIATE_TEST_SUITE_P(
    CaptureKeyBacklogTest, CaptureKeyBacklogOrder,
    ::testing::Values(
        // The key held first, the overlay's own key after it: it goes in first.
        BacklogCase{"HeldThenLive", {held("a"), live("b"), arrives, take}, "ab"},
        // The overlay's own key is still on its way when the hand-over runs.
        BacklogCase{"LiveStillOnItsWayAtTheHandOver", {live("b"), held("c"), take, arrives, take}, "bc"},
        BacklogCase{
            "AHandOverInTheMiddleOfTheKeys",
            {held("a"), live("b"), held("c"), live("d"), held("e"), take, arrives, take, arrives, take},
            "abcde"},
        BacklogCase{"LiveKeysArrivingBeforeEachHandOver",
                    {held("a"), live("b"), held("c"), live("d"), held("e"), arrives, arrives, take},
                    "abcde"},
        BacklogCase{
            "TwoLiveKeysInARow", {live("b"), live("c"), held("d"), arrives, take, arrives, take}, "bcd"},
        // A Delete held after the overlay's own key takes that key.
        BacklogCase{
            "ADeleteAfterALiveKey", {held("ab"), live("c"), held("delete"), take, arrives, take}, "ab"},
        // A Return held after it sends the line with it.
        BacklogCase{"AReturnAfterALiveKey",
                    {held("a"), live("b"), held("return"), take, arrives, take},
                    "ab",
                    CaptureKeyBacklog::Ending::commit},
        // A key let through that went to another window holds nothing up
        // for longer than it was given to come.
        BacklogCase{"ALiveKeyThatNeverComes", {live("x"), held("c"), take, wait("0.5"), take}, "c"},
        BacklogCase{"ALiveKeyStillWithinItsTime", {live("x"), held("c"), wait("0.4"), take}, ""}),
    [](const ::testing::TestParamInfo<BacklogCase>& info) { return std::string(info.param.name); });

// What waits behind a key on its way is not due, and says so.
TEST(CaptureKeyBacklogTest, KeysHeldBehindALiveKeyAreNotDueUntilItArrives)
{
    SimClock clock;
    CaptureKeyBacklog backlog{clock};
    backlog.passedLive();
    EXPECT_FALSE(backlog.waitsForLiveKey());
    for (const KeyEvent& event : KeyboardDriver::eventsForText("c")) {
        backlog.keep(event);
    }
    EXPECT_TRUE(backlog.empty());
    EXPECT_TRUE(backlog.waitsForLiveKey());
    EXPECT_TRUE(backlog.liveKeyArrived());
    EXPECT_FALSE(backlog.empty());
    EXPECT_FALSE(backlog.waitsForLiveKey());
    // A capture's end forgets what waited.
    backlog.passedLive();
    for (const KeyEvent& event : KeyboardDriver::eventsForText("d")) {
        backlog.keep(event);
    }
    backlog.clear();
    EXPECT_TRUE(backlog.empty());
    EXPECT_FALSE(backlog.waitsForLiveKey());
    EXPECT_FALSE(backlog.liveKeyArrived());
}

}  // namespace
}  // namespace qm::test
