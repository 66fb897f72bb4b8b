// The X11 keyboard beside others' input: another XTest client typing, another
// client holding the keyboard, and the person's modifiers held while our keys
// are typed.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/SwallowableKeys.h"
#include "platform/linux/keyboard/X11Keyboard.h"
#include "platform/linux/keyboard/X11KeyboardTestFixture.h"
#include "support/PrivateXSession.h"
#include "support/X11Property.h"
#include "support/X11TextWindow.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// Whether the window manager made `window` the active window within a few
// seconds (it maps it and gives it the focus in its own time).
bool waitUntilActive(Display* display, Window window)
{
    const Atom netActiveWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto active =
            test::x11Property(display, DefaultRootWindow(display), netActiveWindow, XA_WINDOW);
        if (!active.empty() && active.front() == window) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Whether the server gave `window` the input focus within a few seconds.
bool waitUntilFocused(Display* display, Window window)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        Window focus = None;
        int revertTo = 0;
        XGetInputFocus(display, &focus, &revertTo);
        if (focus == window) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST_F(X11KeyboardTest, OurKeysAreOursAndAnotherXtestClientsAreTyped)
{
    run("setxkbmap us");
    KeyEvent text = KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::a, true);
    text.setUnicodeString(u"Hé, ü€");
    std::thread other([] { run("xdotool type --delay 5 'typed by xdotool'"); });
    keyboard->post(text);
    keyboard->post(KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::deleteKey, true));
    keyboard->post(KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::deleteKey, false));
    other.join();
    ASSERT_TRUE(keyboard->sync());
    ASSERT_TRUE(keyboard->sync());
    EXPECT_EQ(seen.text(true), "Hé, ü€");
    EXPECT_EQ(seen.text(false), "typed by xdotool");
    int ourDeletes = 0;
    for (const KeyEvent& event : seen.events()) {
        if (event.keyCode() == KeyCode::deleteKey) {
            EXPECT_TRUE(event.isOurs());
            EXPECT_EQ(event.sourcePid(), getpid());
            ++ourDeletes;
        }
    }
    EXPECT_EQ(ourDeletes, 1);
}

TEST_F(X11KeyboardTest, AnotherClientHoldingTheKeyboardTurnsSecureInputOnAndHidesTheText)
{
    run("setxkbmap us");
    ASSERT_TRUE(keyboard->sync());
    const auto waitForSecureInput = [this](bool on) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (keyboard->isSecureEventInputEnabled() != on && std::chrono::steady_clock::now() < deadline) {
            keyboard->sync();
        }
        return keyboard->isSecureEventInputEnabled() == on;
    };
    // A password prompt lets go of the keyboard, or goes away holding it.
    for (const bool ungrabs : {true, false}) {
        SCOPED_TRACE(ungrabs ? "ungrabbed" : "closed");
        seen.clear();
        EXPECT_FALSE(keyboard->isSecureEventInputEnabled());
        // A window of its own that takes the whole keyboard.
        Display* prompt = XOpenDisplay(nullptr);
        ASSERT_NE(prompt, nullptr);
        const Window promptWindow =
            XCreateSimpleWindow(prompt, DefaultRootWindow(prompt), 50, 50, 200, 50, 0, 0, 0xFFFFFF);
        XMapRaised(prompt, promptWindow);
        // As a prompt does: it takes the keyboard once it is shown and has the
        // focus, and the keyboard knows it as the active window.
        ASSERT_TRUE(waitUntilActive(prompt, promptWindow));
        // The window manager may say so before it moves the server's focus:
        // a grab taken before would not be seen leaving the old window.
        ASSERT_TRUE(waitUntilFocused(prompt, promptWindow));
        ASSERT_TRUE(keyboard->sync());
        ASSERT_EQ(XGrabKeyboard(prompt, promptWindow, False, GrabModeAsync, GrabModeAsync, CurrentTime),
                  GrabSuccess);
        XSync(prompt, False);
        EXPECT_TRUE(waitForSecureInput(true));
        run("xdotool type --delay 10 'secret'");
        ASSERT_TRUE(keyboard->sync());
        EXPECT_EQ(seen.text(), "");
        EXPECT_EQ(seen.events().size(), 6u);  // the keys, without their text

        if (ungrabs) {
            XUngrabKeyboard(prompt, CurrentTime);
            XSync(prompt, False);
            EXPECT_TRUE(waitForSecureInput(false));
            XCloseDisplay(prompt);
        } else {
            XCloseDisplay(prompt);
            EXPECT_TRUE(waitForSecureInput(false));
        }
        ASSERT_TRUE(window.activate());
    }
    seen.clear();
    run("xdotool type --delay 10 'seen'");
    ASSERT_TRUE(keyboard->sync());
    EXPECT_EQ(seen.text(), "seen");
}

TEST_F(X11KeyboardTest, APasswordFieldHidesTheTextAndNothingIsGrabbed)
{
    run("setxkbmap us");
    keyboard->setSecureFieldFocused(true);
    EXPECT_TRUE(keyboard->isSecureEventInputEnabled());
    run("xdotool type --delay 15 '//note'");
    ASSERT_TRUE(keyboard->sync());
    EXPECT_EQ(seen.text(), "");
    EXPECT_FALSE(keyboard->keysGrabbed());
    keyboard->setSecureFieldFocused(false);
    EXPECT_FALSE(keyboard->isSecureEventInputEnabled());
    run("xdotool type --delay 15 'ab'");
    ASSERT_TRUE(keyboard->sync());
    EXPECT_EQ(seen.text(), "ab");
}

TEST_F(X11KeyboardTest, OurOwnGrabsDoNotTurnSecureInputOn)
{
    run("setxkbmap us");
    std::string typed;
    auto swallower =
        keyboard->createTap(EventTap::Placement::tailAppend, EventTap::Options::defaultTap,
                            eventMaskBit(KeyEventType::keyDown), swallowTriggerSpace(*keyboard, typed));
    // Each trigger's grab takes hold before its Space comes.
    run("xdotool type --delay 20 '//note'");
    ASSERT_TRUE(keyboard->sync());
    run("xdotool type --delay 20 ' x //note'");
    ASSERT_TRUE(keyboard->sync());
    run("xdotool type --delay 20 ' y'");
    EXPECT_TRUE(window.waitForText("//notex //notey")) << window.text();
    ASSERT_TRUE(keyboard->sync());
    EXPECT_FALSE(keyboard->isSecureEventInputEnabled());
    EXPECT_EQ(seen.text(), "//note x //note y");
}

// A menu of the program itself takes the whole keyboard as a password prompt
// does; it is ours (its window says so), so secure input stays off. The same
// window of another process turns it on.
TEST_F(X11KeyboardTest, OnlyAnotherProcesssWindowHoldingTheKeyboardTurnsSecureInputOn)
{
    ASSERT_TRUE(keyboard->sync());
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "our menu" : "another process's popup");
        Display* menu = XOpenDisplay(nullptr);
        ASSERT_NE(menu, nullptr);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        const Window popup = XCreateWindow(menu, DefaultRootWindow(menu), 40, 40, 120, 80, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        const unsigned long pid = ours ? static_cast<unsigned long>(getpid()) : 1;
        XChangeProperty(menu, popup, XInternAtom(menu, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapRaised(menu, popup);
        XSync(menu, False);
        ASSERT_EQ(XGrabKeyboard(menu, popup, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
        XSync(menu, False);
        // The focus events of the grab reach the keyboard before the reply to its sync.
        ASSERT_TRUE(keyboard->sync());
        EXPECT_EQ(keyboard->isSecureEventInputEnabled(), !ours);
        XUngrabKeyboard(menu, CurrentTime);
        XCloseDisplay(menu);
        ASSERT_TRUE(window.activate());
        ASSERT_TRUE(keyboard->sync());
        EXPECT_FALSE(keyboard->isSecureEventInputEnabled());
    }
}

// Whether the key of `keysym` is down on the server now.
bool isKeyDown(KeySym keysym)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    char down[32] = {};
    XQueryKeymap(display, down);
    const ::KeyCode key = XKeysymToKeycode(display, keysym);
    XCloseDisplay(display);
    return (down[key / 8] & (1 << (key % 8))) != 0;
}

// A suggestion picked with Super+digit is typed while the person still holds
// Super: an application that sees our Backspace or letters with Super takes
// them for shortcuts and edits nothing. Our keys arrive with exactly the
// modifiers they name, whatever the person holds; and the person's key is
// down again afterwards, so a second pick and their own release find it so.
TEST_F(X11KeyboardTest, OurKeysArriveWithOnlyTheModifiersTheyNameWhileThePersonHoldsOthers)
{
    run("setxkbmap us");
    struct Held {
        const char* name;
        KeySym keysym;
    };
    for (const Held& held : {Held{"super", XK_Super_L}, Held{"alt", XK_Alt_L}, Held{"shift", XK_Shift_L},
                             Held{"ctrl", XK_Control_L}}) {
        SCOPED_TRACE(held.name);
        window.clear();
        run(std::string("xdotool keydown ") + held.name);
        ASSERT_TRUE(isKeyDown(held.keysym));
        for (const bool down : {true, false}) {
            keyboard->post(
                KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::deleteKey, down));
        }
        KeyEvent text = KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::a, true);
        text.setUnicodeString(u"bravo");
        keyboard->post(text);
        for (const bool down : {true, false}) {
            KeyEvent selectAll =
                KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::a, down);
            selectAll.setFlags(KeyEventFlags::command);  // Ctrl+A
            keyboard->post(selectAll);
        }
        ASSERT_TRUE(keyboard->sync());
        EXPECT_TRUE(window.waitForText("\bbravo\x01")) << window.text();
        EXPECT_EQ(window.textHeldWith(Mod4Mask | Mod1Mask | ShiftMask), "");
        EXPECT_EQ(window.textHeldWith(ControlMask), "\x01");
        EXPECT_TRUE(isKeyDown(held.keysym)) << "the person still holds it";
        run(std::string("xdotool keyup ") + held.name);
        EXPECT_FALSE(isKeyDown(held.keysym));
    }
    EXPECT_EQ(keyboard->watchdogReleases(), 0u);
}

// The person lets go of a modifier we let go of for our key, after the X
// thread's last look at the server and before it presses the modifier down
// again: the server drops their release, the key being up, and only its raw
// event tells of it, late. The modifier is not left down, and the person's
// next key is not typed with it.
TEST_F(X11KeyboardTest, APersonsModifierLetGoOfWhileOurKeyIsTypedIsNotLeftDown)
{
    run("setxkbmap us");
    Display* person = XOpenDisplay(nullptr);
    ASSERT_NE(person, nullptr);
    const ::KeyCode shift = XKeysymToKeycode(person, XK_Shift_L);
    XTestFakeKeyEvent(person, shift, True, CurrentTime);
    XSync(person, False);
    ASSERT_TRUE(isKeyDown(XK_Shift_L));
    // Our key comes back to the taps as the X thread takes in what the server
    // sent before it presses Shift again: the person lets go just then.
    std::atomic<bool> letGo{false};
    auto releaser = keyboard->createTap(
        EventTap::Placement::tailAppend, EventTap::Options::listenOnly, eventMaskBit(KeyEventType::keyDown),
        [person, shift, &letGo](const KeyEvent& event) -> std::optional<KeyEvent> {
            if (event.isOurs() && !letGo.exchange(true)) {
                XTestFakeKeyEvent(person, shift, False, CurrentTime);
                XSync(person, False);
            }
            return event;
        });
    KeyEvent text = KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::x, true);
    text.setUnicodeString(u"x");
    keyboard->post(text);
    ASSERT_TRUE(keyboard->sync());
    ASSERT_TRUE(letGo.load());
    EXPECT_TRUE(window.waitForText("x")) << window.text();
    EXPECT_EQ(window.textHeldWith(ShiftMask), "") << "our key was typed with the person's Shift";
    // Once the keyboard has heard the release, Shift is up and stays up.
    ASSERT_TRUE(keyboard->sync());
    EXPECT_FALSE(isKeyDown(XK_Shift_L)) << "Shift left down";
    run("xdotool type a");
    EXPECT_TRUE(window.waitForText("xa")) << window.text();
    EXPECT_EQ(window.textHeldWith(ShiftMask), "");
    releaser.reset();
    XCloseDisplay(person);
    EXPECT_EQ(keyboard->watchdogReleases(), 0u);
}

}  // namespace
}  // namespace qm
