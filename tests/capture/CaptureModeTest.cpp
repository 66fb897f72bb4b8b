/*
 * Exercises capture mode through the rig: a typed trigger opens the overlay at the field's caret,
 * typing and keys in the overlay edit the message, a picker loads its rows off the main thread, a
 * row is confirmed, and the message is sent or a calculator preview is shown. The fixture observes
 * updateCapturePanelSize for its whole life and counts each post, so tests can check how often the
 * panel is asked to resize. Tests that need a load in flight close pick->loadGate, wait until the
 * load is blocked on it, then open it and call waitForPickerLoad before checking what landed.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/Log.h"
#include "capture/CaptureModeRig.h"
#include "capture/CaptureNotifications.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"

namespace qm::test {
namespace {

using ::testing::ElementsAre;
using Call = SimCaptureOverlayPanel::Call;
using Options = std::vector<PickerOption>;

// Picker rows as an id and a title; in the filtering test "RA" matches both channel titles but not
// kAda's, which shows the match ignores case and runs on the title.
const PickerOption kGeneral{"C1", "#general"};
const PickerOption kRandom{"C2", "#random"};
const PickerOption kAda{"U1", "Ada Lovelace"};

class CaptureModeTest : public CaptureModeRig {
protected:
    CaptureModeTest()
    {
        // The observer is added before the test body runs and removed in the destructor, so
        // panelSizeUpdates counts only this test's posts; each post must carry no object and an
        // empty userInfo.
        token = center.addObserver(CaptureNotifications::updateCapturePanelSize, nullptr,
                                   [this](const Notification& notification) {
                                       EXPECT_EQ(notification.object, nullptr);
                                       EXPECT_TRUE(notification.userInfo.empty());
                                       ++panelSizeUpdates;
                                   });
    }
    ~CaptureModeTest() override { center.removeObserver(token); }

    // Waits until the picker load reported (or capture mode ended because of it).
    void waitForPickerLoad(int loads = 1)
    {
        // ASSERT here returns only from this helper, so a load that never reports fails the test
        // without stopping the caller. Draining background work afterwards lets whatever the load
        // queued be applied before the caller checks it.
        ASSERT_TRUE(waitFor([&] { return pick->loads() >= loads; }));
        drainBackground();
    }

    NotificationCenter::ObserverToken token;
    int panelSizeUpdates = 0;
};

TEST_F(CaptureModeTest, TriggerOpensTheOverlayAtTheCaretForTheHost)
{
    // Read before openCapture types the trigger, so this range is the caret the field has again
    // once the trigger is removed.
    AXValue selection;
    AXValue caret;
    ASSERT_EQ(field.axElement().copyAttributeValue(AXAttribute::selectedTextRange, selection),
              AXError::success);
    Log::Capture log;
    openCapture("note");

    // The caret the field has once the trigger is gone (at the end of "buy
    // milk "): the overlay is shown there while the trigger goes, and takes
    // the keyboard there afterwards.
    ASSERT_EQ(
        field.axElement().copyParameterizedAttributeValue(AXAttribute::boundsForRange, selection, caret),
        AXError::success);
    EXPECT_EQ(field.value(), "buy milk ");
    // The panel is presented at the caret rectangle, updated with the target and no rectangle,
    // then shown at the same rectangle.
    EXPECT_THAT(overlay()->calls(), ElementsAre(Call{Call::Kind::present, "note", *caret.asRect()},
                                                Call{Call::Kind::update, "note", {}},
                                                Call{Call::Kind::show, {}, *caret.asRect()}));
    EXPECT_TRUE(captureMode().isCaptureModeActive());
    // The thread-safe flags report an active capture with its transition already finished.
    EXPECT_TRUE(transition().isCaptureModeActiveThreadSafe());
    EXPECT_FALSE(transition().isCaptureTransitionThreadSafe());
    EXPECT_EQ(captureMode().currentTarget(), note);
    EXPECT_EQ(captureMode().messageInput(), "");
    EXPECT_FALSE(captureMode().isTargetConfirmed());
    // A non-calculator target has no live preview.
    EXPECT_EQ(captureMode().calcLivePreviewText(), std::nullopt);
    EXPECT_EQ(captureMode().hostCaptureContext(),
              (HostCaptureContext{"Editor", std::string(kEditorBundle), "Draft"}));
    // This program takes the keyboard; the editor comes back when the capture ends.
    EXPECT_TRUE(desktop.ownApplication().isFrontmost());
    EXPECT_TRUE(log.contains("🚀 CaptureRouterController: Entered Capture Mode for target 'note'"));
    EXPECT_TRUE(log.contains("🎯 CaptureRouter: Resolved caret bounds via AXUIElement in "));

    // Overlay keys edit messageInput only; the host field keeps its text.
    typeInOverlay("call mom");
    EXPECT_EQ(captureMode().messageInput(), "call mom");
    pressInOverlay("delete");
    EXPECT_EQ(captureMode().messageInput(), "call mo");
    EXPECT_EQ(field.value(), "buy milk ");
    // Edits for this target post no panel resize, unlike the calculator's.
    EXPECT_EQ(panelSizeUpdates, 0);
    EXPECT_EQ(captureMode().calcLivePreviewText(), std::nullopt);
}

TEST_F(CaptureModeTest, EnteringAgainStartsOverWithTheSamePanel)
{
    // The gate holds the first load, and hasWaiter confirms it is in flight before the capture is
    // replaced.
    pick->setRows({kGeneral, kRandom});
    pick->loadGate.close();
    openCapture("slack");
    typeInOverlay("gen");
    ASSERT_TRUE(waitFor([&] { return pick->loadGate.hasWaiter(); }));

    const auto panel = overlay();
    // Entering again while the slack capture is active reuses the same panel and clears the input,
    // the rows and the highlight.
    router->enterCaptureModeUI(note);
    EXPECT_EQ(overlay(), panel);
    EXPECT_EQ(captureMode().currentTarget(), note);
    EXPECT_EQ(captureMode().messageInput(), "");
    EXPECT_TRUE(captureMode().pickerOptions().empty());
    EXPECT_EQ(captureMode().selectedOption(), std::nullopt);

    // The load of the replaced capture lands nowhere.
    pick->loadGate.open();
    waitForPickerLoad();
    EXPECT_TRUE(captureMode().pickerOptions().empty());
    EXPECT_EQ(captureMode().currentTarget(), note);
    EXPECT_EQ(enteredTargets(), (std::vector<std::string>{"slack", "note"}));
}

// One load scenario: the rows the picker returns, whether capture mode survives the load, and the
// options then shown.
struct PickerLoadCase {
    const char* name;
    Options rows;
    bool staysOpen;
    Options shown;
};

// Lets gtest print a failing case by its name.
void PrintTo(const PickerLoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class CaptureModePickerLoadTest : public CaptureModeTest,
                                  public ::testing::WithParamInterface<PickerLoadCase> {};

TEST_P(CaptureModePickerLoadTest, LoadedRowsFillThePickerOrEndTheCapture)
{
    const PickerLoadCase& c = GetParam();
    pick->setRows(c.rows);
    openCapture("slack");
    waitForPickerLoad();

    // Each capture resets the picker exactly once before loading.
    EXPECT_EQ(pick->resets(), 1);
    EXPECT_EQ(captureMode().isCaptureModeActive(), c.staysOpen);
    if (c.staysOpen) {
        EXPECT_EQ(captureMode().pickerOptions(), c.shown);
        // The first shown row is highlighted, or nothing when there are none.
        EXPECT_EQ(captureMode().selectedOption(),
                  c.shown.empty() ? std::nullopt : std::optional(c.shown.front()));
        EXPECT_TRUE(notifications(CaptureNotifications::presentCaptureFailure).empty());
        return;
    }
    // A lone failure row ends the capture: the panel hides, the editor is frontmost, and one
    // failure notification carries the row's text without its warning marks, e.g. "⚠️ Slack token
    // is missing. ⚠️ Add it in Settings." becomes "Slack token is missing. Add it in Settings.",
    // with nothing saved to history or recovery.
    EXPECT_EQ(overlay()->calls().back().kind, Call::Kind::hide);
    EXPECT_TRUE(editor.isFrontmost());
    const auto failures = notifications(CaptureNotifications::presentCaptureFailure);
    ASSERT_EQ(failures.size(), 1u);
    const UserInfo& info = failures[0].userInfo;
    EXPECT_EQ(info.get<std::string>("command"), "slack");
    EXPECT_EQ(info.get<std::string>("detail"), "Slack token is missing. Add it in Settings.");
    EXPECT_EQ(info.get<bool>("saved"), false);
    EXPECT_EQ(info.get<std::string>("section"), "Capture Targets");
    EXPECT_EQ(info.get<std::string>("field"), "slack");
    EXPECT_EQ(info.get<std::string>("actionTitle"), "Open Slack settings");
    EXPECT_FALSE(info.contains("message"));
    EXPECT_TRUE(historyEntries().empty());
    EXPECT_TRUE(recoveryEntries().empty());
}

// The case name becomes the test name suffix, so each name must stay a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureModePickerLoadTest,
    ::testing::Values(
        PickerLoadCase{"RowsAreShownWithTheFirstHighlighted", {kGeneral, kRandom}, true, {kGeneral, kRandom}},
        PickerLoadCase{"NoRowsLeaveThePickerEmpty", {}, true, {}},
        PickerLoadCase{"AFailureRowAmongOthersIsARow",
                       {{"error", "⚠️ Slack token is missing."}, kGeneral},
                       true,
                       {{"error", "⚠️ Slack token is missing."}, kGeneral}},
        PickerLoadCase{"ALoneFailureRowEndsTheCaptureWithTheFix",
                       {{"error", "⚠️ Slack token is missing. ⚠️ Add it in Settings."}},
                       false,
                       {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Esc ends the capture while the load is held, so the failure row that arrives later neither fills
// the picker nor posts a failure.
TEST_F(CaptureModeTest, RowsLoadedAfterTheCaptureEndedAreDropped)
{
    pick->setRows({{"error", "⚠️ Slack token is missing."}});
    pick->loadGate.close();
    openCapture("slack");
    ASSERT_TRUE(waitFor([&] { return pick->loadGate.hasWaiter(); }));
    pressInOverlay("esc");
    pick->loadGate.open();
    waitForPickerLoad();
    EXPECT_TRUE(captureMode().pickerOptions().empty());
    EXPECT_TRUE(notifications(CaptureNotifications::presentCaptureFailure).empty());
}

// Typing filters rows by title: "RA" keeps #general and #random, "RANzz" keeps none, and two
// deletes back to "RAN" keep only #random, which becomes highlighted.
TEST_F(CaptureModeTest, TypingFiltersThePickerUntilARowIsConfirmed)
{
    pick->setRows({kGeneral, kRandom, kAda});
    openCapture("slack");
    waitForPickerLoad();

    typeInOverlay("RA");
    EXPECT_EQ(captureMode().pickerOptions(), (Options{kGeneral, kRandom}));
    EXPECT_EQ(captureMode().selectedOption(), kGeneral);
    typeInOverlay("Nzz");
    EXPECT_TRUE(captureMode().pickerOptions().empty());
    EXPECT_EQ(captureMode().selectedOption(), std::nullopt);
    pressInOverlay("return");  // nothing highlighted: nothing happens
    EXPECT_TRUE(captureMode().isCaptureModeActive());
    EXPECT_FALSE(captureMode().isTargetConfirmed());
    pressInOverlay("delete");
    pressInOverlay("delete");
    EXPECT_EQ(captureMode().messageInput(), "RAN");
    EXPECT_EQ(captureMode().pickerOptions(), (Options{kRandom}));
    EXPECT_EQ(captureMode().selectedOption(), kRandom);

    // Tab confirms the highlighted row, clears the input, rows and highlight, and asks for one
    // panel resize.
    pressInOverlay("tab");
    EXPECT_TRUE(captureMode().isTargetConfirmed());
    EXPECT_EQ(captureMode().confirmedTarget(), kRandom);
    EXPECT_EQ(captureMode().messageInput(), "");
    EXPECT_TRUE(captureMode().pickerOptions().empty());
    EXPECT_EQ(captureMode().selectedOption(), std::nullopt);
    EXPECT_EQ(panelSizeUpdates, 1);

    // Once a target is confirmed, typing no longer filters, and Return sends the message with the
    // confirmed row.
    typeInOverlay("ship it");
    EXPECT_TRUE(captureMode().pickerOptions().empty());
    pressInOverlay("return");
    ASSERT_TRUE(waitFor([&] { return !pick->script.sent().empty(); }));
    EXPECT_EQ(pick->script.sent(), (std::vector<SendScript::Sent>{{"ship it", kRandom}}));
}

// In the picker, Return confirms the highlighted row instead of sending.
TEST_F(CaptureModeTest, ReturnInThePickerConfirmsTheHighlightedRowAndSendsNothing)
{
    pick->setRows({kGeneral, kRandom});
    openCapture("slack");
    waitForPickerLoad();
    pressInOverlay("return");
    EXPECT_TRUE(captureMode().isCaptureModeActive());
    EXPECT_EQ(captureMode().confirmedTarget(), kGeneral);
    EXPECT_EQ(captureMode().messageInput(), "");
    // Background work is drained first, so a send queued by Return would have shown up.
    drainBackground();
    EXPECT_TRUE(pick->script.sent().empty());
}

// A target without a picker ignores confirmation; the set highlight stays untouched.
TEST_F(CaptureModeTest, ConfirmingIsOnlyForAPickerWithAHighlightedRow)
{
    openCapture("note");
    captureMode().setSelectedOption(kGeneral);
    captureMode().confirmSelectedTarget();
    EXPECT_FALSE(captureMode().isTargetConfirmed());
    EXPECT_EQ(captureMode().confirmedTarget(), std::nullopt);
    EXPECT_EQ(captureMode().selectedOption(), kGeneral);
}

// Each of the ten characters of "15% of 847" posts one resize, and the preview is 0.15 × 847 =
// 127.05; a trailing operator clears it, deleting that operator brings it back, and every edit
// resizes once more.
TEST_F(CaptureModeTest, CalculatorShowsItsLiveResultAtEveryEdit)
{
    openCapture("calc");
    typeInOverlay("15% of 847");
    EXPECT_EQ(captureMode().calcLivePreviewText(), "127.05");
    EXPECT_EQ(panelSizeUpdates, 10);  // one per edit
    typeInOverlay("+");
    EXPECT_EQ(captureMode().calcLivePreviewText(), std::nullopt);  // ends in an operator
    EXPECT_EQ(panelSizeUpdates, 11);
    pressInOverlay("delete");
    EXPECT_EQ(captureMode().calcLivePreviewText(), "127.05");
    EXPECT_EQ(panelSizeUpdates, 12);
}

}  // namespace
}  // namespace qm::test
