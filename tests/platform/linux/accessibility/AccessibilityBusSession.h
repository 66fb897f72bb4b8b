#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "platform/linux/accessibility/AtSpiAccessibilityTrust.h"
#include "platform/linux/accessibility/AtSpiWorker.h"
#include "platform/qt/runtime/QtMainLoop.h"
#include "support/PrivateAccessibilityBus.h"
#include "support/PrivateXSession.h"
#include "support/QtTestApplication.h"

namespace qm::test {

// The desktop these tests reach other applications on: an X server with
// openbox, a session bus that starts the accessibility bus on demand, with
// accessibility turned on, and the one accessibility worker of the process
// (libatspi connects once per process, so the desktop lives until the tests
// end). Each test makes its own AtSpiAccessibility over it.
class AccessibilityBusSession {
public:
    static AccessibilityBusSession& shared()
    {
        static AccessibilityBusSession session;
        return session;
    }

    std::shared_ptr<AtSpiAccessibility> makeAccessibility()
    {
        auto accessibility =
            std::make_shared<AtSpiAccessibility>(loop, worker, [this] { return trust.isProcessTrusted(); });
        accessibility->start();
        return accessibility;
    }

    QApplication& application = qtApplication();
    PrivateXSession x;
    PrivateAccessibilityBus bus;
    AtSpiAccessibilityTrust trust;
    QtMainLoop loop;
    std::shared_ptr<AtSpiWorker> worker;

private:
    AccessibilityBusSession()
    {
        bus.accessibilityAddress();
        trust.setEnabled(true);
        worker = std::make_shared<AtSpiWorker>();
    }
};

// The element that has the focus now if it is the fixture's field named
// `name`, else null: one look, no wait.
inline AXUIElement focusedElementNamed(AtSpiAccessibility& accessibility, const std::string& name)
{
    AXValue value;
    if (accessibility.systemWideElement().copyAttributeValue(AXAttribute::focusedUIElement, value) !=
        AXError::success) {
        return {};
    }
    const auto element = value.asElement();
    AXValue title;
    if (!element || element->copyAttributeValue(AXAttribute::title, title) != AXError::success ||
        title.asString() != name) {
        return {};
    }
    return *element;
}

// How long a test waits for a state of another application; the wait ends
// on the state, and the bound only stops a test that would never see it (a
// loaded machine takes seconds for what is otherwise milliseconds).
inline constexpr std::chrono::seconds otherApplicationBound{30};

// The focused element once it is the fixture's field named `name` (null if
// it never is).
inline AXUIElement focusedFieldNamed(AtSpiAccessibility& accessibility, const std::string& name)
{
    AXUIElement found;
    pumpQtUntil(
        [&] {
            found = focusedElementNamed(accessibility, name);
            return !found.isNull();
        },
        otherApplicationBound);
    return found;
}

// A test with its own AtSpiAccessibility over the shared session, made in
// SetUp and let go in TearDown (a fixture that must come up before it calls
// these around its own work), and the reads its tests make of elements.
template <class Base = ::testing::Test> class AccessibilityBusTest : public Base {
protected:
    void SetUp() override { accessibility = session.makeAccessibility(); }
    void TearDown() override { accessibility.reset(); }

    // The focused element once it is the fixture's named field.
    AXUIElement focusedField(const std::string& name) { return focusedFieldNamed(*accessibility, name); }
    // The focused element now, if it is the named field.
    AXUIElement focusedNow(const std::string& name) { return focusedElementNamed(*accessibility, name); }
    // The focused element's role and title, for a failure's message.
    std::string describeFocused()
    {
        AXValue value;
        if (accessibility->systemWideElement().copyAttributeValue(AXAttribute::focusedUIElement, value) !=
                AXError::success ||
            !value.asElement()) {
            return "nothing has the focus";
        }
        AXValue role;
        AXValue title;
        value.asElement()->copyAttributeValue(AXAttribute::role, role);
        value.asElement()->copyAttributeValue(AXAttribute::title, title);
        return "the focus is on " + role.asString().value_or("?") + " \"" + title.asString().value_or("") +
               "\"";
    }

    AXValue read(const AXUIElement& element, std::string_view attribute)
    {
        AXValue value;
        EXPECT_EQ(element.copyAttributeValue(attribute, value), AXError::success) << attribute;
        return value;
    }

    AXValue readFor(const AXUIElement& element, std::string_view attribute, AXTextRange range)
    {
        AXValue value;
        EXPECT_EQ(element.copyParameterizedAttributeValue(attribute, AXValue::range(range), value),
                  AXError::success)
            << attribute;
        return value;
    }

    AccessibilityBusSession& session = AccessibilityBusSession::shared();
    std::shared_ptr<AtSpiAccessibility> accessibility;
};

}  // namespace qm::test
