/*
 * Checks where the capture overlay opens for the focused element's geometry. Each parameterised
 * case alters the host through `Host`, opens capture mode through the rig's router and compares
 * the rectangle of the overlay's last `show` call with the expected one. It also checks that
 * exactly one placement log line appears and whether the suspected tag was added. Two fixed tests
 * cover a caret with no box of its own and a focused element answered by scripted accessibility.
 */
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "capture/CaptureModeRig.h"
#include "capture/CaretBoundsLookup.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/accessibility/AccessibilityFocusedField.h"
#include "platform/display/Screen.h"
#include "records/ScriptedAccessibility.h"

namespace qm::test {
namespace {

using Call = SimCaptureOverlayPanel::Call;

// Each placement path logs one of these lines: the caret, the element's box, or the pointer.
constexpr const char* kCaretLine = "🎯 CaptureRouter: Resolved caret bounds via AXUIElement in ";
constexpr const char* kElementLine = "🏢 CaptureRouter: Resolved bounds via element position fallback in ";
constexpr const char* kMouseLine =
    "🖱️ CaptureRouter: AX caret failed or Electron matched. Falling back to mouse position in ";
// Added to the caret line when a caret that is used still looks implausible, such as one at the
// origin or one as tall as the screen.
constexpr const char* kSuspectedTag = " [Electron-Failure-Pattern-Suspected]";

// The host field lies at (100, 100, 400, 22): its fallback box is 10 in from
// the left edge with its bottom on the field's bottom.
constexpr Rect kFieldBox{110, 102, 10, 20};

// What a case may change before the capture opens.
struct Host {
    StandInDesktop& desktop;
    SimApplication editor;
    SimElement window;
    SimTextField field;
};

// `setUp` runs before the capture opens, `logLine` must be logged exactly once, and `suspected`
// says whether the tag is expected.
struct CaretCase {
    const char* name;
    std::function<void(Host&)> setUp;
    std::optional<Rect> expected;  // nothing: where the field lays out its caret
    const char* logLine;
    bool suspected;
};

void PrintTo(const CaretCase& c, std::ostream* os)
{
    *os << c.name;
}

// Inherits the rig's editor, field and router, so every case starts with the field focused.
class CaptureModeCaretTest : public CaptureModeRig, public ::testing::WithParamInterface<CaretCase> {
protected:
    // The overlay's place for a capture opened now.
    Rect openedAt()
    {
        // The opening must end with a `show`; its caret is the placement being tested.
        router->enterCaptureModeUI(note);
        const auto calls = overlay()->calls();
        EXPECT_EQ(calls.back().kind, Call::Kind::show);
        return calls.back().caret;
    }
};

TEST_P(CaptureModeCaretTest, OverlayOpensAtTheCaretOrTheBestFallback)
{
    const CaretCase& c = GetParam();
    desktop.mouse().moveTo({300, 200});
    Host host{desktop, editor, window, field};
    c.setUp(host);
    // With no expected box given, the field's own caret box is read before opening, so this case
    // follows the field's layout instead of fixed numbers.
    Rect expected = c.expected.value_or(Rect());
    if (!c.expected) {
        AXValue selection;
        AXValue bounds;
        ASSERT_EQ(field.axElement().copyAttributeValue(AXAttribute::selectedTextRange, selection),
                  AXError::success);
        ASSERT_EQ(
            field.axElement().copyParameterizedAttributeValue(AXAttribute::boundsForRange, selection, bounds),
            AXError::success);
        expected = *bounds.asRect();
    }

    // Started after the setup so that only the lines logged while opening are counted.
    Log::Capture log;
    EXPECT_EQ(openedAt(), expected);
    EXPECT_EQ(log.count(c.logLine), 1u) << testing::PrintToString(log.lines());
    EXPECT_EQ(log.contains(kSuspectedTag), c.suspected);
}

void overrideCaret(Host& host, Rect bounds)
{
    host.field.setBoundsOverride(bounds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureModeCaretTest,
    ::testing::Values(CaretCase{"CaretOfTheField", [](Host&) {}, std::nullopt, kCaretLine, false},
                      CaretCase{"ZeroSizeCaretGivesTheFieldBox",
                                [](Host& rig) {
                                    // A box with no width and no height is rejected, so the
                                    // element's box is used instead.
                                    overrideCaret(rig, {150, 105, 0, 0});
                                },
                                kFieldBox, kElementLine, false},
                      CaretCase{"CaretOffEveryScreenGivesTheFieldBox",
                                [](Host& rig) {
                                    // A caret outside every screen is rejected in the same way.
                                    overrideCaret(rig, {5000, 5000, 2, 18});
                                },
                                kFieldBox, kElementLine, false},
                      CaretCase{"ZeroWidthCaretIsACaret",
                                [](Host& rig) {
                                    // A zero width with a real height still counts as a caret.
                                    overrideCaret(rig, {150, 105, 0, 18});
                                },
                                Rect{150, 105, 0, 18}, kCaretLine, false},
                      CaretCase{"CaretAtTheOriginIsUsedButSuspected",
                                [](Host& rig) {
                                    overrideCaret(rig, {0, 0, 2, 18});
                                },
                                Rect{0, 0, 2, 18}, kCaretLine, true},
                      CaretCase{"CaretAsTallAsTheScreenIsUsedButSuspected",
                                [](Host& rig) {
                                    overrideCaret(rig, {300, 0, 2, 900});
                                },
                                Rect{300, 0, 2, 900}, kCaretLine, true},
                      CaretCase{"CaretOnASecondScreen",
                                [](Host& rig) {
                                    // The caret at x 2000 lies in the second screen's span of 1440
                                    // to 3360, so it is kept.
                                    rig.desktop.screens().setScreens(
                                        {Screen{{0, 0, 1440, 900}, {0, 0, 1440, 875}},
                                         Screen{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}}});
                                    overrideCaret(rig, {2000, 100, 2, 18});
                                },
                                Rect{2000, 100, 2, 18}, kCaretLine, false},
                      CaretCase{"ElementWithoutTextGivesItsBox",
                                [](Host& rig) {
                                    // A focused group with no text gives a box 10 in from its left
                                    // edge with its bottom on the group's bottom: 200 + 10 = 210
                                    // and 300 + 50 − 20 = 330.
                                    SimElementSpec group;
                                    group.role = "AXGroup";
                                    group.frame = Rect(200, 300, 100, 50);
                                    rig.window.addChild(group).focus();
                                },
                                Rect{210, 330, 10, 20}, kElementLine, false},
                      CaretCase{"NoFocusedElementGivesThePointer",
                                [](Host& rig) { rig.editor.setTreeAvailability(SimTreeAvailability::never); },
                                Rect{300, 700, 10, 20}, kMouseLine, false},
                      CaretCase{"NoScreenPutsEveryCaretOffScreen",
                                [](Host& rig) { rig.desktop.screens().setScreens({}); }, kFieldBox,
                                kElementLine, false},
                      CaretCase{"NoScreenFlipsThePointerAt1080",
                                [](Host& rig) {
                                    rig.desktop.screens().setScreens({});
                                    rig.editor.setTreeAvailability(SimTreeAvailability::never);
                                },
                                Rect{300, 880, 10, 20}, kMouseLine, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A browser's editable element gives no box for its caret, only for its
// characters: the overlay opens at the edge of the character beside the
// caret, not at the element's corner, both when capture mode looks the caret
// up and when the removal looks it up ahead.
TEST_F(CaptureModeRig, ACaretWithoutABoxStandsBesideTheCharacterBeforeIt)
{
    // The caret is at index 4, after "buy ", so the character before it is the space at range {3,
    // 1}.
    field.setValue("buy milk");
    field.select({4, 0});
    AXValue before;
    ASSERT_EQ(field.axElement().copyParameterizedAttributeValue(AXAttribute::boundsForRange,
                                                                AXValue::range({3, 1}), before),
              AXError::success);
    const Rect character = *before.asRect();
    // The expected caret has zero width at that character's right edge, with the character's y and
    // height.
    const Rect expected(character.maxX(), character.y(), 0, character.height());
    // An all-zero caret box makes the lookup fall back to the neighbouring character.
    field.setCaretBoundsOverride(Rect(0, 0, 0, 0));

    // Checks the lookup that is done ahead of time directly, then the one done when capture mode
    // opens.
    EXPECT_EQ(AccessibilityFocusedField::caretAt(field.axElement(), 4), expected);
    Log::Capture log;
    router->enterCaptureModeUI(note);
    const auto calls = overlay()->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().caret, expected);
    EXPECT_TRUE(log.contains(kCaretLine)) << testing::PrintToString(log.lines());
    // Closes the overlay so the fixture's teardown starts with no capture open.
    captureMode().cancel();
}

// Answers no stand-in field gives: a focused element with no text range, no
// position and no size, and a focused "element" that is not one.
TEST_F(CaptureModeRig, FocusedElementWithoutGeometryGivesThePointer)
{
    auto scripted = std::make_shared<ScriptedAccessibility>();
    // Every service except the focused-field lookup and the overlay factory is copied from the
    // composed app.
    const CaptureRouterModeServices composed = app().captureModeServices();
    AccessibilityFocusedField scriptedField(*scripted, desktop.workspace());
    CaptureRouterController* made = nullptr;
    const CaptureRouterModeServices services{
        .field = scriptedField,
        .screens = composed.screens,
        .mouse = composed.mouse,
        .backgroundQueue = composed.backgroundQueue,
        .history = composed.history,
        .recoveryLog = composed.recoveryLog,
        .requestCalendarAccess = composed.requestCalendarAccess,
        .ensureNotificationAuthorization = composed.ensureNotificationAuthorization,
        .makeOverlayPanel = [&] { return std::make_shared<SimCaptureOverlayPanel>(loop, *made, center); },
    };
    CaptureRouterController scriptedRouter(loop, clock, desktop.workspace(), *scripted, poster, center,
                                           defaults, app().targets(), services);
    made = &scriptedRouter;
    desktop.mouse().moveTo({40, 60});

    // Two scripted answers with no geometry: an element with no attributes scripted, and a value
    // that is a string.
    for (const bool answerIsAnElement : {true, false}) {
        if (answerIsAnElement) {
            // Only the focused-element attribute is scripted, so the element has no text range,
            // position or size.
            scripted->scriptElement(0, std::string(AXAttribute::focusedUIElement), editor.pid(), 7);
        } else {
            scripted->script(0, std::string(AXAttribute::focusedUIElement), AXError::success,
                             AXValue::string("not an element"));
        }
        Log::Capture log;
        scriptedRouter.enterCaptureModeUI(note);
        const auto panel =
            std::dynamic_pointer_cast<SimCaptureOverlayPanel>(scriptedRouter.captureMode().overlayPanel());
        ASSERT_NE(panel, nullptr);
        // Both answers fall back to the pointer at (40, 60); the expected y of 840 is 900 − 60.
        EXPECT_EQ(panel->calls().back(), (Call{Call::Kind::show, {}, Rect{40, 840, 10, 20}}));
        EXPECT_TRUE(log.contains(kMouseLine));
        // Cancelled so that the next answer opens a fresh capture.
        scriptedRouter.captureMode().cancel();
    }
}

}  // namespace
}  // namespace qm::test
