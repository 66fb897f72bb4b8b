#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/FileUtil.h"
#include "base/Log.h"
#include "capture/CaptureModeRig.h"
#include "capture/CaptureNotifications.h"
#include "capture/CaptureTriggerTransition.h"
#include "capture/EventTapManager.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/runtime/ThreadName.h"

namespace qm::test {
namespace {

using Call = SimCaptureOverlayPanel::Call;
using Kinds = std::vector<Call::Kind>;

// A whole capture on the stand-in desktop: the keyboard, the real event tap in
// front of the capture router, the trigger removal, the overlay (whose message
// field gets the keys once this program is in front), the real note and
// clipboard targets, the capture history, the recovery log and the landing.
class EndToEndCaptureTest : public CaptureModeRig {
protected:
    EndToEndCaptureTest() : manager(app().eventTapManager())
    {
        tap.reset();  // the rig's own stand-in for the event tap
        manager.lifecycle().start();
        EXPECT_TRUE(waitFor([&] { return manager.lifecycle().eventTap() != nullptr; }));
    }

    // Types the trigger and its terminator in the host and waits for the overlay.
    void trigger(const std::string& command)
    {
        desktop.keyboard().type("//" + command);
        desktop.keyboard().press("space");
        ASSERT_TRUE(waitFor([&] { return captureMode().isCaptureModeActive(); }));
        EXPECT_EQ(field.value(), "buy milk ");
        EXPECT_TRUE(desktop.ownApplication().isFrontmost());
    }

    Kinds panelCalls() const
    {
        Kinds kinds;
        for (const auto& call : overlay()->calls()) {
            kinds.push_back(call.kind);
        }
        return kinds;
    }

    // Another application, with a field of its own focused in its window.
    SimTextField addChat()
    {
        SimElement chatWindow = chat.addWindow("Chat", Rect(300, 300, 500, 300));
        SimTextFieldSpec spec;
        spec.frame = Rect(320, 340, 400, 22);
        return chatWindow.addTextField(spec);
    }

    // Types a trigger whose removal then waits, as for a host that does not answer.
    void triggerHeldRemoval()
    {
        accessibility->holdReadsOn(
            ThreadName::forLabel(CaptureTriggerTransition::captureTransitionQueueLabel));
        desktop.keyboard().type("//note");
        desktop.keyboard().press("space");
        ASSERT_TRUE(waitFor([&] { return accessibility->readHeld(); }));
        ASSERT_TRUE(transition().isCaptureTransitionThreadSafe());
    }

    EventTapManager& manager;
    SimApplication chat = desktop.addApplication("com.example.chat", "Chat");
};

TEST_F(EndToEndCaptureTest, NoteLandsInTheQuickCaptureFile)
{
    trigger("note");
    desktop.keyboard().type("call mom");
    desktop.keyboard().press("return");
    ASSERT_TRUE(waitFor([&] { return historyEntries().size() == 1 && !openLoops().loops().empty(); }));

    std::error_code error;
    EXPECT_EQ(file::readAll(noteFile(), error), "# Quick Capture\n\n- [22:13] call mom\n");
    const CaptureHistoryEntry entry = historyEntries().front();
    EXPECT_EQ(entry.target, "note");
    EXPECT_EQ(entry.text, "call mom");
    EXPECT_TRUE(entry.success);

    ASSERT_EQ(openLoops().loops().size(), 1u);
    const OpenLoop& parked = openLoops().loops().front();
    EXPECT_EQ(parked.text, "call mom");
    EXPECT_EQ(parked.target, "note");
    EXPECT_EQ(parked.receipt, "Quick Capture.md");
    EXPECT_EQ(parked.appName, "Editor");
    EXPECT_EQ(parked.windowTitle, "Draft");
    EXPECT_EQ(openLoops().lastRevealPath(), noteFile().string());
    EXPECT_EQ(hud, (std::vector<HudMessage>{{"Quick Capture.md", std::nullopt}}));

    // Shown while the trigger goes, then given the keyboard, then hidden.
    EXPECT_EQ(panelCalls(),
              (Kinds{Call::Kind::present, Call::Kind::update, Call::Kind::show, Call::Kind::hide}));
    EXPECT_FALSE(transition().isCapturePipelineBusyThreadSafe());
    EXPECT_TRUE(editor.isFrontmost());
    EXPECT_EQ(field.value(), "buy milk ");
    EXPECT_TRUE(recoveryEntries().empty());
    EXPECT_TRUE(notifications(CaptureNotifications::presentCaptureFailure).empty());
}

// A person who types the line and Return before the overlay is there: the
// keys land in it in order, and Return sends the line as the overlay's own
// Return would (Escape cancels it, and the overlay never takes the keyboard).
TEST_F(EndToEndCaptureTest, ALineAndItsReturnTypedWhileTheCaptureOpensAreSent)
{
    for (const bool send : {true, false}) {
        SCOPED_TRACE(send ? "Return" : "Escape");
        const std::size_t before = enteredTargets().size();
        desktop.keyboard().type("//note");
        desktop.keyboard().press("space");
        desktop.keyboard().type(send ? "call mum" : "never mind");
        desktop.keyboard().press(send ? "return" : "escape");
        ASSERT_TRUE(waitFor([&] {
            return !transition().isCapturePipelineBusyThreadSafe() && !captureMode().isCaptureModeActive();
        }));
        EXPECT_EQ(enteredTargets().size(), send ? before + 1 : before);
        drainBackground();
        ASSERT_TRUE(waitFor([&] { return !commit().hasSendsUnderWay(); }));
        EXPECT_EQ(field.value(), "buy milk ");
    }
    const auto history = historyEntries();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.front().text, "call mum");
    std::ifstream file(noteFile());
    const std::string note((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(note.find("call mum"), std::string::npos) << note;
    EXPECT_EQ(note.find("never"), std::string::npos) << note;
}

TEST_F(EndToEndCaptureTest, CopyPutsTheLineOnThePasteboard)
{
    trigger("copy");
    desktop.keyboard().type("call mom");
    desktop.keyboard().press("return");
    ASSERT_TRUE(waitFor([&] { return historyEntries().size() == 1 && !hud.empty(); }));

    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{std::string(Pasteboard::typeString)});
    EXPECT_EQ(pasteboard.string(Pasteboard::typeString), "call mom");
    EXPECT_TRUE(historyEntries().front().success);
    EXPECT_EQ(hud, (std::vector<HudMessage>{{"Copied", std::nullopt}}));
    EXPECT_TRUE(openLoops().loops().empty());
    EXPECT_EQ(openLoops().lastReceipt(), "Copied");
    EXPECT_EQ(field.value(), "buy milk ");
    EXPECT_TRUE(editor.isFrontmost());
}

TEST_F(EndToEndCaptureTest, RefusedPasteboardFailsTheCaptureAndKeepsTheText)
{
    pasteboard.setWritesFail(true);
    trigger("copy");
    desktop.keyboard().type("call mom");
    desktop.keyboard().press("return");
    ASSERT_TRUE(waitFor([&] { return !notifications(CaptureNotifications::presentCaptureFailure).empty(); }));
    drainBackground();

    const auto entries = historyEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].target, "copy");
    EXPECT_FALSE(entries[0].success);
    const auto kept = recoveryEntries();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text, "call mom");
    EXPECT_EQ(kept[0].target, "copy");
    EXPECT_EQ(kept[0].errorDescription, "Failed to write to the clipboard.");

    const auto failures = notifications(CaptureNotifications::presentCaptureFailure);
    ASSERT_EQ(failures.size(), 1u);
    const UserInfo& info = failures.front().userInfo;
    EXPECT_EQ(info.get<std::string>("command"), "copy");
    EXPECT_EQ(info.get<std::string>("detail"), "Failed to write to the clipboard.");
    EXPECT_EQ(info.get<bool>("saved"), true);
    EXPECT_EQ(info.get<std::string>("message"),
              "Capture failed: Failed to write to the clipboard.\nSaved to local recovery log.");
    EXPECT_EQ(info.get<std::string>("section"), "Error Logs");
    EXPECT_EQ(info.get<std::string>("actionTitle"), "Show recovery log");
    EXPECT_FALSE(info.contains("field"));
    EXPECT_TRUE(hud.empty());
    EXPECT_EQ(field.value(), "buy milk ");
}

TEST_F(EndToEndCaptureTest, EscCancelsAndTheHostTypesOn)
{
    trigger("note");
    desktop.keyboard().type("call mom");
    desktop.keyboard().press("esc");
    ASSERT_TRUE(waitFor([&] { return !captureMode().isCaptureModeActive(); }));
    drainBackground();

    // Shown while the trigger goes, then given the keyboard, then hidden.
    EXPECT_EQ(panelCalls(),
              (Kinds{Call::Kind::present, Call::Kind::update, Call::Kind::show, Call::Kind::hide}));
    EXPECT_FALSE(transition().isCapturePipelineBusyThreadSafe());
    EXPECT_TRUE(editor.isFrontmost());
    EXPECT_FALSE(std::filesystem::exists(noteFile()));
    EXPECT_TRUE(historyEntries().empty());
    EXPECT_TRUE(recoveryEntries().empty());

    desktop.keyboard().type("x");
    loop.runUntilIdle();
    EXPECT_EQ(field.value(), "buy milk x");
}

// A capture the person leaves for another application, by a click or by a
// window switch, ends as a click outside the overlay ends it, but the line
// typed into it is not lost: it is kept in the recovery log, not sent. The
// next trigger works.
TEST_F(EndToEndCaptureTest, LeavingTheCaptureForAnotherApplicationEndsIt)
{
    SimTextField other = addChat();
    trigger("note");
    desktop.keyboard().type("call");
    ASSERT_TRUE(waitFor([&] { return captureMode().messageInput() == "call"; }));
    chat.activate();
    other.focus();
    ASSERT_TRUE(waitFor([&] { return !captureMode().isCaptureModeActive(); }));
    EXPECT_FALSE(overlay()->isShown());
    EXPECT_FALSE(transition().isCapturePipelineBusyThreadSafe());
    const auto kept = recoveryEntries();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().text, "call");
    EXPECT_EQ(kept.front().target, "note");
    EXPECT_EQ(kept.front().errorDescription,
              "The keyboard went to another window before the capture was sent.");
    EXPECT_TRUE(historyEntries().empty());
    // The keys typed there are that application's.
    desktop.keyboard().type("hi");
    loop.runUntilIdle();
    EXPECT_EQ(other.value(), "hi");
    EXPECT_FALSE(std::filesystem::exists(noteFile()));

    editor.activate();
    field.focus();
    trigger("note");
    desktop.keyboard().type("call mom");
    desktop.keyboard().press("return");
    ASSERT_TRUE(waitFor([&] { return historyEntries().size() == 1; }));
    EXPECT_EQ(historyEntries().front().text, "call mom");
}

// While the trigger's removal waits on a host that does not answer, the
// person moves to another application and types there: the keys land there,
// once, and nothing of the capture follows them (no overlay, no focus taken,
// no Delete key, the trigger left where it was).
TEST_F(EndToEndCaptureTest, KeysTypedInAnotherWindowWhileTheTriggerIsRemovedLandThere)
{
    SimTextField other = addChat();
    triggerHeldRemoval();
    chat.activate();
    other.focus();
    desktop.keyboard().type("see you");
    desktop.keyboard().press("return");
    loop.runUntilIdle();
    EXPECT_EQ(other.value(), "see you");
    EXPECT_TRUE(chat.isFrontmost());

    accessibility->releaseReads();
    ASSERT_TRUE(waitFor([&] { return !transition().isCapturePipelineBusyThreadSafe(); }));
    drainBackground();
    EXPECT_TRUE(enteredTargets().empty());
    EXPECT_TRUE(!overlay() || !overlay()->isShown());
    EXPECT_TRUE(chat.isFrontmost());
    EXPECT_EQ(syntheticDeleteKeyDowns(), 0u);
    EXPECT_EQ(field.value(), "buy milk //note");
    EXPECT_EQ(other.value(), "see you");
    desktop.keyboard().type("!");
    loop.runUntilIdle();
    EXPECT_EQ(other.value(), "see you!");
}

// The person types on in the field while the trigger's removal waits, then
// moves to another application before the capture could open: the keys held
// for the capture were typed into the field's window, which no longer has the
// keyboard, so they go to no window at all, and one line says how many
// (never what they were); the keys typed in the other window land there.
TEST_F(EndToEndCaptureTest, KeysHeldWhenTheFieldLosesTheKeyboardAsTheCaptureOpensGoNowhereElse)
{
    const Log::Capture log;
    SimTextField other = addChat();
    triggerHeldRemoval();
    desktop.keyboard().type("xyz");
    loop.runUntilIdle();
    chat.activate();
    other.focus();
    desktop.keyboard().type("see you");
    loop.runUntilIdle();
    EXPECT_TRUE(waitFor([&] { return log.contains("were not delivered"); }));
    EXPECT_TRUE(log.contains("3 keys typed while the capture opened were not delivered: the keyboard went "
                             "to another window"));
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("xyz"), std::string::npos) << line;
    }

    accessibility->releaseReads();
    ASSERT_TRUE(waitFor([&] { return !transition().isCapturePipelineBusyThreadSafe(); }));
    drainBackground();
    loop.runUntilIdle();
    EXPECT_EQ(other.value(), "see you");
    EXPECT_EQ(field.value(), "buy milk //note");
    EXPECT_TRUE(enteredTargets().empty());
}

// Keys typed after the Return that sends a capture wait for the capture's end
// to go back to the field; when the person leaves the capture before it
// ended (its permission check still under way), it ends as any capture left
// so ends, and those keys follow nobody there.
TEST_F(EndToEndCaptureTest, ACaptureLeftWhileKeysWaitForItsEndStillEnds)
{
    const Log::Capture log;
    SimTextField other = addChat();
    holdPermissionChecks = true;
    accessibility->holdReadsOn(ThreadName::forLabel(CaptureTriggerTransition::captureTransitionQueueLabel));
    desktop.keyboard().type("//timer");
    desktop.keyboard().press("space");
    ASSERT_TRUE(waitFor([&] { return accessibility->readHeld(); }));
    desktop.keyboard().type("5m tea");
    desktop.keyboard().press("return");
    desktop.keyboard().type("x");
    accessibility->releaseReads();
    ASSERT_TRUE(waitFor([&] { return static_cast<bool>(heldNotificationAnswer); }));
    loop.runUntilIdle();
    ASSERT_TRUE(captureMode().isCaptureModeActive());

    chat.activate();
    other.focus();
    loop.runUntilIdle();
    EXPECT_FALSE(captureMode().isCaptureModeActive());
    ASSERT_TRUE(waitFor([&] { return !transition().isCapturePipelineBusyThreadSafe(); }));
    EXPECT_TRUE(log.contains("1 keys typed while the capture opened were not delivered"));
    desktop.keyboard().type("see you");
    loop.runUntilIdle();
    EXPECT_EQ(other.value(), "see you");
    EXPECT_EQ(field.value(), "buy milk ");
}

// A Return typed while a picker's trigger is still being taken out only
// confirms the row the typing before it chose: the capture stays open for
// its line, and the keys typed after that Return are the line's (a later
// Return sends it there, an Escape drops it), never the field's.
TEST_F(EndToEndCaptureTest, KeysTypedAfterAReturnThatConfirmsAPickerRowWhileTheTriggerGoesAreTheCapturesLine)
{
    const PickerOption general{"C1", "#general"};
    const PickerOption random{"C2", "#random"};
    pick->setRows({general, random});
    struct Case {
        const char* name;
        bool escape;  // the line typed after the confirming Return ends with an Escape
    };
    for (const Case& c : {Case{"the line, then Return", false}, Case{"the line, then Escape", true}}) {
        SCOPED_TRACE(c.name);
        field.setValue("buy milk ");
        field.select({9, 0});
        accessibility->holdReadsOn(
            ThreadName::forLabel(CaptureTriggerTransition::captureTransitionQueueLabel));
        desktop.keyboard().type("//slack");
        desktop.keyboard().press("space");
        ASSERT_TRUE(waitFor([&] { return accessibility->readHeld(); }));
        desktop.keyboard().type("ran");
        desktop.keyboard().press("return");
        desktop.keyboard().type("ship it");
        accessibility->releaseReads();
        ASSERT_TRUE(waitFor(
            [&] { return captureMode().isCaptureModeActive() && captureMode().isTargetConfirmed(); }));
        EXPECT_EQ(captureMode().confirmedTarget(), random);
        EXPECT_EQ(captureMode().messageInput(), "ship it");
        ASSERT_TRUE(waitFor([&] { return !transition().isCaptureTransitionThreadSafe(); }));
        EXPECT_EQ(field.value(), "buy milk ");

        desktop.keyboard().press(c.escape ? "escape" : "return");
        ASSERT_TRUE(waitFor([&] {
            return !captureMode().isCaptureModeActive() && !transition().isCapturePipelineBusyThreadSafe();
        }));
        drainBackground();
        loop.runUntilIdle();
        EXPECT_EQ(field.value(), "buy milk ");
    }
    EXPECT_EQ(pick->script.sent(), (std::vector<SendScript::Sent>{{"ship it", random}}));
}

// The removal is done, but the host takes its time to say where its caret
// and window are, and the person moves to another application meanwhile: the
// overlay takes nothing from it, and the keys typed there land there.
TEST_F(EndToEndCaptureTest, KeysTypedInAnotherWindowWhileTheHostIsAskedForTheOverlayLandThere)
{
    SimTextField other = addChat();
    triggerHeldRemoval();
    accessibility->duringNextRead(std::string(AXAttribute::focusedWindow), [&] {
        chat.activate();
        other.focus();
    });
    accessibility->releaseReads();
    ASSERT_TRUE(waitFor([&] { return !transition().isCapturePipelineBusyThreadSafe(); }));
    loop.runUntilIdle();
    EXPECT_TRUE(enteredTargets().empty());
    // Shown ahead while the trigger went at most, never given the keyboard.
    if (overlay()) {
        const Kinds calls = panelCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), Call::Kind::show), 0);
        EXPECT_FALSE(overlay()->isShown());
    }
    EXPECT_TRUE(chat.isFrontmost());
    desktop.keyboard().type("see you");
    loop.runUntilIdle();
    EXPECT_EQ(other.value(), "see you");
}

// A capture cancelled while its trigger is still being taken out (the
// person's Escape, or the capture ended from outside: its field lost the
// keyboard, the keyboard watch stopped): the keys typed meanwhile are held
// until the trigger is out and then reach the field, in the order typed,
// and the keys typed later come after them. Keys typed into the capture
// before the person's own Escape went with the capture.
TEST_F(EndToEndCaptureTest, KeysTypedWhileACancelledCaptureStillTakesItsTriggerOutReachTheField)
{
    struct Case {
        const char* name;
        const char* before;  // typed before the cancel
        bool escape;         // the person's Escape cancels; else a cancel from outside
        const char* after;   // typed after the cancel, the trigger still there
        const char* expected;
    };
    const Case cases[] = {
        {"cancelled from outside, then typing", "", false, "ok", "buy milk ok"},
        {"typing, cancelled from outside, typing", "ab", false, "cd", "buy milk abcd"},
        {"Escape, then typing", "", true, "ok", "buy milk ok"},
        {"typing into the capture, Escape, typing", "never", true, "ok", "buy milk ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field.setValue("buy milk ");
        field.select({9, 0});
        triggerHeldRemoval();
        desktop.keyboard().type(c.before);
        if (c.escape) {
            desktop.keyboard().press("escape");
        } else {
            captureMode().cancel();
        }
        desktop.keyboard().type(c.after);
        loop.runUntilIdle();
        EXPECT_EQ(field.value(), "buy milk //note");

        accessibility->releaseReads();
        ASSERT_TRUE(waitFor([&] { return !transition().isCapturePipelineBusyThreadSafe(); }));
        EXPECT_EQ(field.value(), c.expected);
        desktop.keyboard().type("!");
        loop.runUntilIdle();
        EXPECT_EQ(field.value(), std::string(c.expected) + "!");
        EXPECT_TRUE(enteredTargets().empty());
        EXPECT_EQ(syntheticDeleteKeyDowns(), 0u);
    }
    drainBackground();
    EXPECT_TRUE(historyEntries().empty());
    EXPECT_FALSE(std::filesystem::exists(noteFile()));
}

// A removal that has not edited the field in its time gives up: the trigger
// stays as typed, with the Space that ended it, nothing else is touched; the
// capture still opens for the person, who stayed.
TEST_F(EndToEndCaptureTest, ARemovalThatTakesTooLongLeavesTheTriggerAlone)
{
    triggerHeldRemoval();
    clock.advance(CaptureTriggerTransition::removalTimeLimit + 0.1);
    accessibility->releaseReads();
    ASSERT_TRUE(waitForCaptureMode());
    EXPECT_EQ(field.value(), "buy milk //note ");
    EXPECT_EQ(syntheticDeleteKeyDowns(), 0u);
    desktop.keyboard().type("call mom");
    desktop.keyboard().press("return");
    ASSERT_TRUE(waitFor([&] { return historyEntries().size() == 1; }));
    EXPECT_EQ(historyEntries().front().text, "call mom");
    EXPECT_EQ(field.value(), "buy milk //note ");
}

// A fast typist sends the line with Return while the trigger is still being
// taken out and types on: the line is the capture's, the keys after the
// Return the field's, in order, ahead of the keys typed later.
TEST_F(EndToEndCaptureTest, KeysTypedAfterTheReturnThatSendsAnOpeningCaptureReachTheField)
{
    triggerHeldRemoval();
    desktop.keyboard().type("call mum");
    desktop.keyboard().press("return");
    desktop.keyboard().type("more");
    loop.runUntilIdle();
    EXPECT_EQ(field.value(), "buy milk //note");

    accessibility->releaseReads();
    ASSERT_TRUE(waitFor([&] {
        return !transition().isCapturePipelineBusyThreadSafe() && !captureMode().isCaptureModeActive();
    }));
    EXPECT_EQ(field.value(), "buy milk more");
    desktop.keyboard().type("!");
    loop.runUntilIdle();
    EXPECT_EQ(field.value(), "buy milk more!");
    ASSERT_TRUE(waitFor([&] { return historyEntries().size() == 1; }));
    EXPECT_EQ(historyEntries().front().text, "call mum");
}

// A removal that never reports back: the failsafe gives the keys held
// meanwhile back to the field before it lets the keyboard go, so the keys
// typed after it follow them; no capture opens when the removal returns.
TEST_F(EndToEndCaptureTest, KeysHeldForARemovalThatHangsReachTheFieldAheadOfLaterOnes)
{
    triggerHeldRemoval();
    desktop.keyboard().type("ab");
    loop.runUntilIdle();
    for (int check = 0; check <= CaptureTriggerTransition::failsafeMaxAttempts + 1; ++check) {
        loop.advance(check == 0 ? CaptureTriggerTransition::failsafeFirstCheckDelay
                                : CaptureTriggerTransition::failsafeRecheckDelay);
    }
    ASSERT_TRUE(waitFor([&] { return !transition().isCapturePipelineBusyThreadSafe(); }));
    desktop.keyboard().type("cd");
    loop.runUntilIdle();
    EXPECT_EQ(field.value(), "buy milk //noteabcd");

    accessibility->releaseReads();
    drainBackground();
    loop.runUntilIdle();
    EXPECT_EQ(field.value(), "buy milk //noteabcd");
    EXPECT_TRUE(enteredTargets().empty());
    EXPECT_EQ(syntheticDeleteKeyDowns(), 0u);
}

// A removal that gave up leaves the trigger in the field; when no capture
// opens for it either (cancelled while the removal waited), the terminator
// it swallowed goes back to the field ahead of the keys held meanwhile, as
// the person typed them.
TEST_F(EndToEndCaptureTest, AGivenUpRemovalWithNoCaptureGivesTheTerminatorBack)
{
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "cancelled from outside");
        field.setValue("buy milk ");
        field.select({9, 0});
        triggerHeldRemoval();
        desktop.keyboard().type("ab");
        if (escape) {
            desktop.keyboard().press("escape");
        } else {
            captureMode().cancel();
        }
        desktop.keyboard().type("cd");
        clock.advance(CaptureTriggerTransition::removalTimeLimit + 0.1);
        accessibility->releaseReads();
        ASSERT_TRUE(waitFor([&] { return !transition().isCapturePipelineBusyThreadSafe(); }));
        EXPECT_EQ(field.value(), escape ? "buy milk //note cd" : "buy milk //note abcd");
        EXPECT_TRUE(enteredTargets().empty());
        EXPECT_EQ(syntheticDeleteKeyDowns(), 0u);
    }
}

}  // namespace
}  // namespace qm::test
