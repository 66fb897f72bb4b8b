// Keys the input method keyboard forwards to the field, in each toolkit's
// client: those of the desktop's (GTK 3 and GTK 4, through the compositor,
// whose key queue text may overtake) and Qt's own client of the daemon. They
// land in the order posted, text between them, and never come back through
// the engine to the taps (they would be taken for the person's typing).

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <signal.h>

#include <gtest/gtest.h>

#include "platform/keyboard/KeyCode.h"
#include "platform/linux/ibus/IBusKeyboard.h"
#include "platform/linux/ibus/IBusTestDesktop.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::GtkImEntryApp;
using test::HeadlessGnomeShell;

TEST(ForwardedKeysWaylandTest, LandInOrderInEachToolkitAndNeverReachTheTaps)
{
    if (!HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "gnome-shell is not installed (scripts/setup installs it)";
    }
    test::IBusTestDesktop desktop;
    IBusKeyboard keyboard;
    ASSERT_TRUE(keyboard.engine().waitUntilRegistered(30s)) << "the engine did not get its bus name";
    desktop.useOurLayout();
    std::atomic<int> tapped{0};
    const auto tap =
        keyboard.createTap(EventTap::Placement::tailAppend, EventTap::Options::listenOnly,
                           eventMaskBit(KeyEventType::keyDown) | eventMaskBit(KeyEventType::keyUp),
                           [&tapped](const KeyEvent& event) -> std::optional<KeyEvent> {
                               ++tapped;
                               return event;
                           });
    const auto post = [&keyboard](std::uint16_t keyCode, std::u16string_view text = {}) {
        for (const bool down : {true, false}) {
            KeyEvent event = KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, keyCode, down);
            event.setUnicodeString(text);
            keyboard.post(event);
        }
    };

    struct Case {
        const char* what;
        GtkImEntryApp::Toolkit toolkit;
        // A terminal gives no text: its Deletes go as BackSpaces forwarded too.
        GtkImEntryApp::Purpose purpose;
        // The client takes longer than the field's quiet bound to take what
        // comes, as one waiting for its next frame on a loaded machine may:
        // the text must still wait for the keys before it, which surely
        // change the field.
        bool late = false;
    };
    const Case cases[] = {
        {"a GTK 3 terminal", GtkImEntryApp::Toolkit::gtk3, GtkImEntryApp::Purpose::terminal},
        {"a GTK 4 terminal", GtkImEntryApp::Toolkit::gtk4, GtkImEntryApp::Purpose::terminal},
        {"a Qt line edit", GtkImEntryApp::Toolkit::qt6, GtkImEntryApp::Purpose::normal},
        {"a GTK 3 terminal that answers late", GtkImEntryApp::Toolkit::gtk3, GtkImEntryApp::Purpose::terminal,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GtkImEntryApp entry(c.purpose, "ls -la", -1, c.toolkit);
        const bool terminal = c.purpose == GtkImEntryApp::Purpose::terminal;
        desktop.waitForTheEngine(keyboard.engine(),
                                 terminal ? IBusContentPurpose::terminal : IBusContentPurpose::freeForm,
                                 terminal ? std::nullopt : std::optional<std::u16string>(u"ls -la"));
        tapped = 0;
        if (c.late) {
            ASSERT_EQ(::kill(entry.pid(), SIGSTOP), 0);
        }
        for (int i = 0; i < 3; ++i) {
            post(KeyCode::deleteKey);
        }
        post(KeyCode::a, u"x");
        post(KeyCode::a, u"y");
        post(KeyCode::leftArrow);
        post(KeyCode::a, u"é");
        if (c.late) {
            ASSERT_TRUE(keyboard.sync());
            std::this_thread::sleep_for(IBusKeyboard::quietField + 1s);
            ASSERT_EQ(::kill(entry.pid(), SIGCONT), 0);
        }
        EXPECT_EQ(entry.waitForText("ls xéy"), "ls xéy");
        // A key that came back would have reached the engine before the field.
        ASSERT_TRUE(keyboard.sync());
        EXPECT_EQ(tapped.load(), 0);
    }
    tap->invalidate();
    ASSERT_TRUE(keyboard.sync());
}

}  // namespace
}  // namespace qm
