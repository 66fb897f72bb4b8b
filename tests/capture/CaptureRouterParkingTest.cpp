#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/CaptureRouterRig.h"
#include "platform/sim/accessibility/SimTextField.h"

namespace qm::test {
namespace {

// Three fields the router tells apart: fingerprints compare by bundle id,
// role and width.
class CaptureRouterParkingTest : public CaptureRouterRig {
protected:
    CaptureRouterParkingTest()
        : fieldA(addField({}, 300, SimTextKind::singleLine, 100)),
          fieldB(addField({}, 320, SimTextKind::singleLine, 140)),
          fieldC(addField({}, 340, SimTextKind::singleLine, 180))
    {
        fieldA.focus();
        router->passiveWatch().noteTypingFocus(kEditorBundle, fieldA.axElement());
    }

    // What the shell does when the focus moves from one field to another
    // without typing: park the old field's buffer, note and restore the new one's.
    void moveFocus(const SimTextField& from, const SimTextField& to)
    {
        to.focus();
        router->passiveWatch().suspend(kEditorBundle, from.axElement());
        router->passiveWatch().noteTypingFocus(kEditorBundle, to.axElement());
        router->passiveWatch().restoreIfMatching(kEditorBundle, to.axElement());
    }

    // Types the end of a trigger and tells whether it opened capture mode. An
    // opened capture is cancelled with Esc, which gives the keyboard back to
    // the editor (and, as every end of capture mode, forgets parked buffers).
    bool finishTrigger(const std::string& rest)
    {
        const std::size_t before = enteredTargets().size();
        desktop.keyboard().type(rest);
        desktop.keyboard().press("space");
        if (!transition().isCaptureTransitionThreadSafe() && enteredTargets().size() == before) {
            loop.runUntilIdle();
            return enteredTargets().size() > before;
        }
        if (!waitForCaptureMode(before + 1)) {
            return false;
        }
        desktop.keyboard().press("esc");
        loop.runUntilIdle();
        EXPECT_FALSE(captureMode().isCaptureModeActive());
        EXPECT_TRUE(editor.isFrontmost());
        return true;
    }

    SimTextField fieldA;
    SimTextField fieldB;
    SimTextField fieldC;
};

TEST_F(CaptureRouterParkingTest, TriggerBegunInAFieldCompletesAfterAVisitElsewhere)
{
    desktop.keyboard().type("//no");
    moveFocus(fieldA, fieldB);
    clock.advance(119);
    moveFocus(fieldB, fieldA);
    EXPECT_TRUE(finishTrigger("te"));
    EXPECT_EQ(fieldA.value(), "");
}

TEST_F(CaptureRouterParkingTest, TypingInAnotherFieldDoesNotContinueTheTrigger)
{
    desktop.keyboard().type("//no");
    moveFocus(fieldA, fieldB);
    EXPECT_FALSE(finishTrigger("te"));
    EXPECT_EQ(fieldB.value(), "te ");
}

TEST_F(CaptureRouterParkingTest, ParkedBufferExpiresAfterTwoMinutes)
{
    desktop.keyboard().type("//no");
    moveFocus(fieldA, fieldB);
    clock.advance(120.5);
    moveFocus(fieldB, fieldA);
    EXPECT_FALSE(finishTrigger("te"));
}

TEST_F(CaptureRouterParkingTest, OnlyTheLastTwoParkedFieldsAreKept)
{
    // Coming back to B or C finishes the trigger begun there; A, parked first, was dropped.
    const std::vector<std::pair<SimTextField*, bool>> returns = {
        {&fieldB, true}, {&fieldC, true}, {&fieldA, false}};
    for (const auto& [field, triggers] : returns) {
        for (SimTextField* each : {&fieldA, &fieldB, &fieldC}) {
            each->setValue("");
        }
        fieldA.focus();
        router->passiveWatch().noteTypingFocus(kEditorBundle, fieldA.axElement());
        desktop.keyboard().type("//n");
        moveFocus(fieldA, fieldB);
        desktop.keyboard().type("//n");
        moveFocus(fieldB, fieldC);
        desktop.keyboard().type("//n");
        moveFocus(fieldC, fieldA);  // parking C drops A, the oldest
        if (field != &fieldA) {
            moveFocus(fieldA, *field);
        }
        EXPECT_EQ(finishTrigger("ote"), triggers);
        transition().resetPassiveTriggerState();
    }
    EXPECT_EQ(enteredTargets(), (std::vector<std::string>{"note", "note"}));
}

// The focus change may be reported after the user already typed in the field.
TEST_F(CaptureRouterParkingTest, KeysTypedBeforeTheReturnWasReported)
{
    struct Case {
        std::string typedBeforeReport;
        int deletesAfter;
        std::string rest;
        bool triggers;
    };
    const std::vector<Case> cases = {
        {"ote", 0, "", true},           // parked text followed by the 3 characters
        {"1234567", 7, "ote", true},    // 7 characters still continue the parked text
        {"12345678", 8, "ote", false},  // 8 or more: the parked text is dropped
    };
    for (const auto& c : cases) {
        transition().resetPassiveTriggerState();
        fieldA.setValue("");
        fieldA.focus();
        desktop.keyboard().type("//n");
        moveFocus(fieldA, fieldB);
        fieldA.focus();
        desktop.keyboard().type(c.typedBeforeReport);
        router->passiveWatch().restoreIfMatching(kEditorBundle, fieldA.axElement());
        for (int i = 0; i < c.deletesAfter; ++i) {
            desktop.keyboard().press("delete");
        }
        EXPECT_EQ(finishTrigger(c.rest), c.triggers) << c.typedBeforeReport;
    }
}

// A field can change with no key typed: its application clears or rewrites
// it, the caret is put elsewhere, or all this happens while its buffer is
// parked. Read back, as the shell does then, a field that no longer holds
// what was typed there cannot complete the trigger typed before, and the
// terminator reaches the field; a field that still holds it completes it.
TEST_F(CaptureRouterParkingTest, ATriggerTheFieldNoLongerHoldsIsForgotten)
{
    struct Case {
        std::string change;
        std::function<void()> apply;
        bool whileParked;
        bool triggers;
        std::string fieldAfter;
    };
    const std::vector<Case> cases = {
        {"cleared by its application", [&] { fieldA.setValue(""); }, false, false, " "},
        {"rewritten by its application", [&] { fieldA.setValue("hello //not"); }, false, false,
         "hello //not "},
        {"caret put inside the text",
         [&] {
             fieldA.select({2, 0});
         },
         false, false, "he llo //note"},
        {"caret put back at the end",
         [&] {
             fieldA.select({2, 0});
             fieldA.select({12, 0});
         },
         false, true, "hello "},
        {"cleared while parked", [&] { fieldA.setValue(""); }, true, false, " "},
        {"unchanged while parked", [] {}, true, true, "hello "},
    };
    for (const Case& c : cases) {
        transition().resetPassiveTriggerState();
        fieldA.setValue("");
        fieldA.focus();
        router->passiveWatch().noteTypingFocus(kEditorBundle, fieldA.axElement());
        desktop.keyboard().type("hello //note");
        if (c.whileParked) {
            moveFocus(fieldA, fieldB);
            c.apply();
            moveFocus(fieldB, fieldA);
        } else {
            c.apply();
        }
        // A second look with no key in between: the field is believed.
        router->passiveWatch().checkAgainstField(fieldA.axElement());
        router->passiveWatch().checkAgainstField(fieldA.axElement());
        EXPECT_EQ(finishTrigger(""), c.triggers) << c.change;
        EXPECT_EQ(fieldA.value(), c.fieldAfter) << c.change;
    }
}

// On a loaded machine the field may not show the last keys yet when it is
// read back (they are still on their way to it): that first look is not
// believed, and a second one that finds them there keeps the trigger.
TEST_F(CaptureRouterParkingTest, AFieldBehindTheKeysOnTheFirstLookKeepsTheTrigger)
{
    fieldA.setValue("");
    fieldA.focus();
    router->passiveWatch().noteTypingFocus(kEditorBundle, fieldA.axElement());
    desktop.keyboard().type("hello //note");
    fieldA.setValue("hello //no");
    EXPECT_EQ(router->passiveWatch().checkAgainstField(fieldA.axElement()),
              PassiveTriggerWatch::FieldCheck::lookAgain);
    fieldA.setValue("hello //note");
    EXPECT_EQ(router->passiveWatch().checkAgainstField(fieldA.axElement()),
              PassiveTriggerWatch::FieldCheck::agrees);
    EXPECT_TRUE(finishTrigger(""));
    EXPECT_EQ(fieldA.value(), "hello ");
}

TEST_F(CaptureRouterParkingTest, MenusAreTransientRoles)
{
    for (const char* role : {"AXMenu", "AXMenuItem", "axmenubar", "AXPopUpMenu"}) {
        EXPECT_TRUE(PassiveTriggerWatch::isTransientFocusRole(role)) << role;
    }
    for (const char* role : {"AXTextField", "AXTextArea", "AXComboBox", ""}) {
        EXPECT_FALSE(PassiveTriggerWatch::isTransientFocusRole(role)) << role;
    }
}

TEST_F(CaptureRouterParkingTest, AppSwitchParksThePreviousApplicationsField)
{
    SimApplication other = desktop.addApplication("com.example.other", "Other");
    SimElement otherWindow = other.addWindow("Other", Rect(0, 25, 600, 400));
    SimTextField otherField = otherWindow.addTextField({});

    desktop.keyboard().type("//no");
    other.activate();
    otherField.focus();
    router->passiveWatch().suspendForAppSwitch(std::string(kEditorBundle), fieldA.axElement());
    router->passiveWatch().noteTypingFocus("com.example.other", otherField.axElement());
    EXPECT_FALSE(finishTrigger("te"));

    editor.activate();
    fieldA.focus();
    router->passiveWatch().suspendForAppSwitch(std::string("com.example.other"), otherField.axElement());
    router->passiveWatch().restoreIfMatching(kEditorBundle, fieldA.axElement());
    EXPECT_TRUE(finishTrigger("te"));
}

TEST_F(CaptureRouterParkingTest, AppSwitchWithoutAnElementUsesTheTypingFieldOrForgets)
{
    struct Case {
        std::optional<std::string> previousBundle;
        bool restored;
    };
    const std::vector<Case> cases = {
        {std::string(kEditorBundle), true},         // parked under the last typing field
        {std::nullopt, true},                       // no name: the last typing field is taken
        {std::string("com.example.other"), false},  // another application: only emptied
    };
    for (const auto& c : cases) {
        transition().resetPassiveTriggerState();
        fieldA.setValue("");
        fieldA.focus();
        router->passiveWatch().noteTypingFocus(kEditorBundle, fieldA.axElement());
        desktop.keyboard().type("//no");
        router->passiveWatch().suspendForAppSwitch(c.previousBundle, std::nullopt);
        router->passiveWatch().restoreIfMatching(kEditorBundle, fieldA.axElement());
        EXPECT_EQ(finishTrigger("te"), c.restored) << c.previousBundle.value_or("<none>");
    }

    // With no typing field known, the buffer is only emptied.
    transition().resetPassiveTriggerState();
    fieldA.setValue("");
    desktop.keyboard().type("//no");
    router->passiveWatch().suspendForAppSwitch(std::nullopt, std::nullopt);
    router->passiveWatch().restoreIfMatching(kEditorBundle, fieldA.axElement());
    EXPECT_FALSE(finishTrigger("te"));
}

}  // namespace
}  // namespace qm::test
