// A focus-in that reaches the program after its application left the bus: an
// application closing as another opens, whose last events come late on a
// busy machine.
#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/accessibility/AXNotification.h"
#include "platform/linux/GLibOwned.h"
#include "platform/linux/accessibility/AccessibilityBusSession.h"
#include "support/TextFieldApp.h"

namespace qm::test {
namespace {

// Sends an element's focus-in on the accessibility bus, as an application
// does, and leaves the bus. The bus has routed the event before this returns.
void departWithFocusIn(const std::string& busAddress)
{
    GOwned<GError> error;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, outPtr(error));
    ASSERT_NE(connection, nullptr) << error->message;
    EXPECT_TRUE(g_dbus_connection_emit_signal(
        connection, nullptr, "/org/a11y/atspi/accessible/7", "org.a11y.atspi.Event.Object", "StateChanged",
        g_variant_new("(siiva{sv})", "focused", 1, 0, g_variant_new_int32(0), nullptr), outPtr(error)));
    // The bus handles a connection's messages in order: its answer comes
    // after it passed the event on.
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, outPtr(error));
    EXPECT_NE(reply, nullptr);
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

class AtSpiDepartedFocusTest : public AccessibilityBusTest<> {
protected:
    void SetUp() override
    {
        app = std::make_unique<TextFieldApp>(TextFieldApp::Toolkit::qt);
        AccessibilityBusTest::SetUp();
    }

    void TearDown() override
    {
        AccessibilityBusTest::TearDown();
        app.reset();
    }

    std::unique_ptr<TextFieldApp> app;
};

// The departed application's element never takes the focus: the field keeps
// it through its own window's container announcing the focus, as a browser's
// page does around a key grab.
TEST_F(AtSpiDepartedFocusTest, AFocusInFromAnApplicationThatLeftTheBusIsNotTaken)
{
    ASSERT_FALSE(focusedField("entry").isNull());
    std::vector<AXUIElement> focusedHeard;
    std::shared_ptr<AXObserver> observer;
    ASSERT_EQ(accessibility->createObserver(
                  app->pid(),
                  [&](const AXUIElement& element, std::string_view notification) {
                      if (notification == AXNotification::focusedUIElementChanged) {
                          focusedHeard.push_back(element);
                      }
                  },
                  observer),
              AXError::success);
    ASSERT_EQ(observer->addNotification(accessibility->applicationElement(app->pid()),
                                        AXNotification::focusedUIElementChanged),
              AXError::success);
    observer->addToMainLoop();

    // The worker hears the event only once its sender has gone.
    std::promise<void> held;
    std::promise<void> release;
    session.worker->post([&held, go = release.get_future().share()] {
        held.set_value();
        go.wait();
    });
    held.get_future().wait();
    departWithFocusIn(session.bus.accessibilityAddress());
    release.set_value();

    // Heard after the departed one's event: once it is handled, so is that.
    app->command("announce label");
    const auto labelHeard = [&] {
        return std::any_of(focusedHeard.begin(), focusedHeard.end(), [&](const AXUIElement& element) {
            AXValue title;
            return element.copyAttributeValue(AXAttribute::title, title) == AXError::success &&
                   title.asString() == "Notes for today";
        });
    };
    ASSERT_TRUE(pumpQtUntil(labelHeard, otherApplicationBound));
    EXPECT_FALSE(focusedNow("entry").isNull()) << describeFocused();
    observer.reset();
}

}  // namespace
}  // namespace qm::test
