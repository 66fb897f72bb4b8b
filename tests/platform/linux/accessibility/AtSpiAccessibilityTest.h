#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/accessibility/AccessibilityBusSession.h"
#include "support/TextFieldApp.h"

namespace qm::test {

// A text field of one toolkit's own, in front and focused, read and edited
// through an AtSpiAccessibility over the private accessibility bus.
class AtSpiAccessibilityTest : public AccessibilityBusTest<::testing::TestWithParam<TextFieldApp::Toolkit>> {
public:
    static std::string nameOf(TextFieldApp::Toolkit toolkit)
    {
        return toolkit == TextFieldApp::Toolkit::gtk ? "Gtk" : "Qt";
    }

    // "héllo 👍 //note": 15 UTF-16 units, 14 code points; the trigger at 9.
    static inline const std::string emojiLine = "h\u00e9llo \U0001F44D //note";

protected:
    // The fixture's window comes first: some tests find a field focused
    // before the Accessibility existed.
    void SetUp() override
    {
        app = std::make_unique<TextFieldApp>(GetParam());
        AccessibilityBusTest::SetUp();
    }

    void TearDown() override
    {
        AccessibilityBusTest::TearDown();
        app.reset();
    }

    std::unique_ptr<TextFieldApp> app;
};

}  // namespace qm::test
