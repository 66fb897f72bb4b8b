#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "capture/CaretBoundsLookup.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/accessibility/AccessibilityFocusedField.h"
#include "platform/display/Screen.h"
#include "platform/linux/accessibility/AccessibilityBusSession.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "support/TextFieldApp.h"

namespace qm::test {
namespace {

constexpr const char* kCaretLine = "🎯 CaptureRouter: Resolved caret bounds via AXUIElement in ";

// A browser's editable element under load answers a read of its caret later
// than the lookup waits. Asked once more, it gives its caret, and the overlay
// opens there rather than at the element's corner.
TEST(AtSpiCaretBoundsTest, AFieldThatAnswersItsCaretLateIsAskedAgainBeforeItsCornerIsTaken)
{
    AccessibilityBusSession& session = AccessibilityBusSession::shared();
    TextFieldApp app(TextFieldApp::Toolkit::qt);
    const auto accessibility = session.makeAccessibility();
    StandInDesktop standIn(session.loop);
    // The test's X screen.
    standIn.screens().setScreens({Screen{{0, 0, 1280, 800}, {0, 0, 1280, 800}}});
    AccessibilityFocusedField field(*accessibility, standIn.workspace());
    const CaretBoundsLookup lookup(field, standIn.screens(), standIn.mouse());

    app.command("text page h\u00e9llo (");
    app.command("focus page");
    ASSERT_TRUE(pumpQtUntil(
        [&] {
            AXValue focused;
            AXValue title;
            return accessibility->systemWideElement().copyAttributeValue(AXAttribute::focusedUIElement,
                                                                         focused) == AXError::success &&
                   focused.asElement() &&
                   focused.asElement()->copyAttributeValue(AXAttribute::title, title) == AXError::success &&
                   title.asString() == "page";
        },
        std::chrono::seconds(5)));
    Rect caret;
    {
        Log::Capture log;
        caret = lookup.resolve();
        ASSERT_TRUE(log.contains(kCaretLine)) << testing::PrintToString(log.lines());
    }

    // Later than the lookup's first wait (at least 100 ms), well within its second.
    app.command("stall page 150");
    Log::Capture log;
    EXPECT_EQ(lookup.resolve(), caret);
    EXPECT_TRUE(log.contains(kCaretLine)) << testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace qm::test
