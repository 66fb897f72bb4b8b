#include <chrono>
#include <functional>
#include <vector>

#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <gtest/gtest.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/accessibility/AccessibilityBusSession.h"
#include "support/QtTestApplication.h"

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

// Another program on the session bus, turning accessibility on or off.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& address)
        : bus_(QDBusConnection::connectToBus(QString::fromStdString(address), "other-program"))
    {
    }
    ~OtherProgram() { QDBusConnection::disconnectFromBus("other-program"); }

    void setEnabled(bool enabled)
    {
        QDBusMessage set = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                          "org.freedesktop.DBus.Properties", "Set");
        set.setArguments({"org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(enabled))});
        ASSERT_EQ(bus_.call(set).type(), QDBusMessage::ReplyMessage);
    }

    // The process that answers for the accessibility switch.
    pid_t launcher() { return static_cast<pid_t>(bus_.interface()->servicePid("org.a11y.Bus").value()); }

private:
    QDBusConnection bus_;
};

// The switch is read from the bus once and then heard of: a change made by
// another program shows, and a check at rest asks nobody (with the launcher
// stopped, a question would wait for its timeout and read as off).
TEST_F(AtSpiAccessibilityTrustTest, AChangeElsewhereIsHeardAndARepeatedCheckAsksNobody)
{
    OtherProgram other(session->bus.sessionAddress());
    ASSERT_TRUE(session->trust.isProcessTrusted());
    for (const bool enabled : {false, true}) {
        other.setEnabled(enabled);
        EXPECT_TRUE(
            pumpQtUntil([&] { return session->trust.isProcessTrusted() == enabled; }, otherApplicationBound))
            << "never heard that another program turned accessibility " << (enabled ? "on" : "off");
    }

    const pid_t launcher = other.launcher();
    ASSERT_GT(launcher, 0);
    ASSERT_EQ(kill(launcher, SIGSTOP), 0);
    const auto asked = std::chrono::steady_clock::now();
    const bool trusted = session->trust.isProcessTrusted();
    const auto waited = std::chrono::steady_clock::now() - asked;
    kill(launcher, SIGCONT);
    EXPECT_TRUE(trusted);
    EXPECT_LT(waited, std::chrono::milliseconds(1000)) << "the check asked the launcher again";
}

}  // namespace
}  // namespace qm::test
