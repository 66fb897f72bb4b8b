// The capture road over the X11 keyboard, in a private X session: the keys
// come from xdotool into another client's window, the road (the composed
// program's dispatcher and capture router) decides on them, and the keyboard
// holds back exactly what the road says it may swallow. A trigger the road
// completes never leaves its Space in the window.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/AppComposition.h"
#include "capture/CaptureRouterController.h"
#include "capture/EventTapManager.h"
#include "capture/FocusFingerprint.h"
#include "capture/TypingContext.h"
#include "platform/linux/keyboard/X11Keyboard.h"
#include "platform/sim/accessibility/SimTextFieldSpec.h"
#include "support/PrivateXSession.h"
#include "support/StandInApp.h"
#include "support/X11TextWindow.h"

// Last: Xlib's macros (None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

void run(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Puts a "z" into `window` past the keyboard and the road (XSendEvent), after
// everything the server already sent it: once the window has it, it has
// every key that reached it before.
void sendMarker(const X11TextWindow& window)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XKeyEvent key{};
    key.type = KeyPress;
    key.display = display;
    key.window = window.window();
    key.root = DefaultRootWindow(display);
    key.keycode = XKeysymToKeycode(display, XK_z);
    key.same_screen = True;
    XSendEvent(display, window.window(), True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
    XSync(display, False);
    XCloseDisplay(display);
}

class EventTapX11RoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        keyboard = X11Keyboard::open({});
        run("setxkbmap us");
        ASSERT_TRUE(field.activate());
    }

    // The program composed over the stand-in platform with the X11 keyboard:
    // its keys, its synthetic keys and its secure input.
    void compose()
    {
        SimApplication editor = stage.platform.desktop.addApplication("com.example.editor", "Editor");
        SimTextFieldSpec spec;
        spec.kind = SimTextKind::singleLine;
        spec.frame = Rect(100, 100, 400, 22);
        editor.addWindow("Draft", Rect(0, 25, 800, 600)).addTextField(spec).focus();
        editor.activate();
        PlatformBundle bundle = stage.bundle();
        bundle.eventTaps = *keyboard;
        bundle.syntheticEvents = *keyboard;
        bundle.secureInput = *keyboard;
        app = &stage.compose(std::move(bundle), StandInApp::quietOptions());
        app->eventTapManager().lifecycle().start();
        ASSERT_TRUE(stage.waitForTap());
    }

    void TearDown() override
    {
        if (app) {
            app->eventTapManager().lifecycle().stop();
            stage.app.reset();
            stage.platform.loop.runUntilIdle();
        }
    }

    // Types `text` at a person's pace and waits until the road has seen it.
    void type(const std::string& text)
    {
        run("xdotool type --delay 30 '" + text + "'");
        ASSERT_TRUE(keyboard->sync());
        stage.platform.loop.runUntilIdle();
    }

    // What reached the window up to now, the marker taken off (the road's own
    // Deletes may still come after it; none of the typed text has a "z").
    std::string reached()
    {
        // The road's own Deletes (this stand-in field has no accessible text)
        // go out before the capture opens: the marker must come after them.
        const auto opened = std::chrono::steady_clock::now() + 5s;
        while (!app->captureRouter().captureMode().isCaptureModeActive() &&
               std::chrono::steady_clock::now() < opened) {
            stage.platform.loop.runUntilIdle();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(app->captureRouter().captureMode().isCaptureModeActive()) << "the capture never opened";
        EXPECT_TRUE(keyboard->sync());
        sendMarker(field);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (field.text().find('z') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        std::string text = field.text();
        const auto marker = text.find('z');
        EXPECT_NE(marker, std::string::npos) << text;
        if (marker != std::string::npos) {
            text.erase(marker, 1);
        }
        field.clear();
        return text;
    }

    PrivateXSession session;
    X11TextWindow field{"Draft"};
    X11TextWindow elsewhere{"Elsewhere"};
    std::unique_ptr<X11Keyboard> keyboard;
    StandInApp stage;
    AppComposition* app = nullptr;
};

TEST_F(EventTapX11RoadTest, ATriggerAfterPunctuationHasItsSpaceSwallowed)
{
    for (const std::string before : {"(", "\""}) {
        SCOPED_TRACE(before);
        compose();
        type("say " + before + "//note");
        type(" ");
        CaptureRouterController& router = app->captureRouter();
        EXPECT_TRUE(router.triggerTransition().isCapturePipelineBusyThreadSafe())
            << "the road completed no trigger";
        const std::string text = reached();
        EXPECT_EQ(text.find("//note "), std::string::npos) << text;
        EXPECT_EQ(text.rfind("say " + before + "//note", 0), 0u)
            << text << " / elsewhere: " << elsewhere.text();
        app->eventTapManager().lifecycle().stop();
        stage.app.reset();
        stage.platform.loop.runUntilIdle();
        app = nullptr;
    }
}

// The trigger begun in the field, a visit to another window (the field's
// typing parked, as focus tracking does), and back: the parked "//no" comes
// back with the field, and its completion's Space is swallowed.
TEST_F(EventTapX11RoadTest, ATriggerFinishedAfterComingBackToItsFieldHasItsSpaceSwallowed)
{
    compose();
    CaptureRouterController& router = app->captureRouter();
    const FocusFingerprint fieldPrint{"com.example.editor", "AXTextField", "field", "", "Draft", 400, 22};
    router.passiveWatch().noteTypingFocus(fieldPrint);
    type("hi //no");
    ASSERT_TRUE(elsewhere.activate());
    router.passiveWatch().suspend(fieldPrint);
    ASSERT_TRUE(keyboard->sync());
    ASSERT_TRUE(field.activate());
    router.passiveWatch().restoreIfMatching(fieldPrint);
    ASSERT_TRUE(keyboard->sync());
    type("te");
    type(" ");
    EXPECT_TRUE(router.triggerTransition().isCapturePipelineBusyThreadSafe())
        << "the road completed no trigger";
    const std::string text = reached();
    EXPECT_EQ(text.find("//note "), std::string::npos) << text;
    EXPECT_EQ(text.rfind("hi //note", 0), 0u) << text;
}

// With suggestions showing, the keys that pick, cycle and insert them and the
// shortcuts (Super is Control here) are the road's: typed back to back, with
// Caps Lock or Num Lock on as off, none reaches the window; a plain key does.
TEST_F(EventTapX11RoadTest, WithSuggestionsShowingTheirKeysAndTheShortcutsNeverReachTheWindow)
{
    compose();
    app->eventTapManager().typingContext().setSuggestionsOverlayVisible(true);
    ASSERT_TRUE(keyboard->sync());
    for (const std::string lock : {"", "Caps_Lock", "Num_Lock"}) {
        SCOPED_TRACE(lock);
        if (!lock.empty()) {
            run("xdotool key " + lock);
        }
        ASSERT_TRUE(keyboard->sync());
        field.clear();
        // Super+0 twice: suggestions muted here and on again.
        run("xdotool key --delay 0 super+alt+space super+alt+2 Tab Return super+alt+shift+space super+0 "
            "super+0 x");
        ASSERT_TRUE(keyboard->sync());
        EXPECT_TRUE(field.waitForText(lock == "Caps_Lock" ? "X" : "x")) << "[" << field.text() << "]";
        if (!lock.empty()) {
            run("xdotool key " + lock);
        }
    }
}

}  // namespace
}  // namespace qm::test
