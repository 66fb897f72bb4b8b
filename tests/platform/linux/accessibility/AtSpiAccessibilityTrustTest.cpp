#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/accessibility/AccessibilityBusSession.h"

namespace qm::test {
namespace {

// Trust is the desktop's accessibility switch; every case puts it back on.
class AtSpiAccessibilityTrustTest : public ::testing::Test {
protected:
    void SetUp() override { session = &AccessibilityBusSession::shared(); }
    void TearDown() override { session->trust.setEnabled(true); }

    AccessibilityBusSession* session = nullptr;
};

TEST_F(AtSpiAccessibilityTrustTest, IsTheAccessibilityBusBeingOn)
{
    EXPECT_TRUE(session->trust.isProcessTrusted());
    ASSERT_TRUE(session->trust.setEnabled(false));
    EXPECT_FALSE(session->trust.isProcessTrusted());

    // Untrusted, nothing reaches another application.
    const auto accessibility = session->makeAccessibility();
    AXValue value;
    EXPECT_EQ(accessibility->systemWideElement().copyAttributeValue(AXAttribute::focusedUIElement, value),
              AXError::apiDisabled);
    std::shared_ptr<AXObserver> observer;
    EXPECT_EQ(accessibility->createObserver(
                  1, [](const AXUIElement&, std::string_view) {}, observer),
              AXError::apiDisabled);
    EXPECT_EQ(observer, nullptr);
}

TEST_F(AtSpiAccessibilityTrustTest, ThePromptAsksAndAYesTurnsAccessibilityOn)
{
    struct Case {
        bool prompt;
        std::optional<bool> answer;  // nothing: the question is left open
        int asked;
        bool trustedAfter;
    };
    const Case cases[] = {
        {false, true, 0, false},
        {true, std::nullopt, 1, false},
        {true, false, 1, false},
        {true, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.prompt << " " << c.answer.value_or(false));
        ASSERT_TRUE(session->trust.setEnabled(false));
        int asked = 0;
        AtSpiAccessibilityTrust trust([&](std::function<void(bool)> answer) {
            ++asked;
            if (c.answer) {
                answer(*c.answer);
            }
        });
        // The check reports the trust at the moment it was made.
        EXPECT_FALSE(trust.isProcessTrustedWithOptions(c.prompt));
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(trust.isProcessTrusted(), c.trustedAfter);
    }
    // Already trusted: no question.
    int asked = 0;
    AtSpiAccessibilityTrust trust([&](std::function<void(bool)>) { ++asked; });
    ASSERT_TRUE(trust.setEnabled(true));
    EXPECT_TRUE(trust.isProcessTrustedWithOptions(true));
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace qm::test
