// The X11 keyboard against a private X server with openbox, a window of
// another client, and xdotool typing as a person would.

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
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
#include "support/X11TextWindow.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::X11TextWindow;

TEST_F(X11KeyboardTest, DecodesTheServersLayoutAltGrAndDeadKeys)
{
    struct Case {
        const char* layout;
        const char* xdotool;  // arguments after "xdotool"
        const char* expected;
    };
    const Case cases[] = {
        {"us", "type --delay 15 'Hi //note 1!'", "Hi //note 1!"},
        {"de", "type --delay 15 'zäß@€'", "zäß@€"},  // z where us has y; @ and € with AltGr
        {"de", "key --delay 15 dead_acute e", "é"},  // the dead key types nothing itself
        {"ru", "type --delay 15 'Привет'", "Привет"},
        {"us", "key --delay 15 Caps_Lock a b Caps_Lock c", "ABc"},
        {"fr", "type --delay 15 'azerty é'", "azerty é"},
        {"us", "type --delay 15 'ok'", "ok"},  // and back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + ": " + c.xdotool);
        run(std::string("setxkbmap ") + c.layout);
        ASSERT_TRUE(keyboard->sync());
        seen.clear();
        run(std::string("xdotool ") + c.xdotool);
        ASSERT_TRUE(keyboard->sync());
        EXPECT_EQ(seen.text(), c.expected);
    }
}

TEST_F(X11KeyboardTest, KeysCarryThePlatformsKeyCodesAndFlags)
{
    run("setxkbmap us");
    run("xdotool key --delay 15 shift+a ctrl+c super+space BackSpace Return");
    ASSERT_TRUE(keyboard->sync());
    std::vector<std::pair<std::uint16_t, EventFlags>> got;
    for (const KeyEvent& event : seen.events()) {
        got.emplace_back(event.keyCode(), event.modifierFlags());
    }
    const std::vector<std::pair<std::uint16_t, EventFlags>> expected{
        {KeyCode::a, KeyEventFlags::shift},
        {KeyCode::c, KeyEventFlags::command},      // Ctrl is Command
        {KeyCode::space, KeyEventFlags::control},  // Super is Control
        {KeyCode::deleteKey, 0},
        {KeyCode::returnKey, 0},
    };
    EXPECT_EQ(got, expected);
}

TEST_F(X11KeyboardTest, TheTriggersTerminatorIsSwallowedAndKeysTypedMeanwhileFollowInOrder)
{
    run("setxkbmap us");
    std::string typed;
    // Keys typed while the grabbed Space is frozen wait in the server.
    auto swallower =
        keyboard->createTap(EventTap::Placement::tailAppend, EventTap::Options::defaultTap,
                            eventMaskBit(KeyEventType::keyDown), swallowTriggerSpace(*keyboard, typed, 60ms));
    // The grab follows the key that makes the trigger: the test lets it take
    // hold before the Space, as a loaded machine may not at a person's pace.
    run("xdotool type --delay 20 'ab //note'");
    ASSERT_TRUE(keyboard->sync());
    run("xdotool type --delay 20 ' cd //noted ef'");
    EXPECT_TRUE(window.waitForText("ab //notecd //noted ef")) << window.text();
    ASSERT_TRUE(keyboard->sync());
    EXPECT_EQ(seen.text(), "ab //note cd //noted ef");  // the taps saw the Space all the same
    // Only the Space the tap said it might swallow was held back, not the one after "//noted".
    EXPECT_EQ(keyboard->grabbedPresses(), 1u);
    EXPECT_EQ(keyboard->watchdogReleases(), 0u);
    EXPECT_FALSE(keyboard->keysGrabbed());  // ordinary typing is not grabbed
}

// The capture road around a trigger: the Space ending "//note" is swallowed
// and starts a transition, which takes "//note" out of the field with Delete
// keys of its own and swallows every key typed meanwhile (keeping it for the
// overlay), until the test ends it.
class TransitionTap {
public:
    explicit TransitionTap(X11Keyboard& keyboard) : keyboard_(keyboard) {}

    EventTap::Callback callback()
    {
        return [this](const KeyEvent& event) -> std::optional<KeyEvent> {
            if (event.isOurs()) {
                return event;
            }
            std::lock_guard lock(mutex_);
            if (inFlight_) {
                held_ += event.text();
                return std::nullopt;
            }
            if (event.keyCode() == KeyCode::space && typed_.ends_with("//note")) {
                typed_.clear();
                inFlight_ = true;
                for (int i = 0; i < 6; ++i) {
                    for (const bool down : {true, false}) {
                        keyboard_.post(KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState,
                                                               KeyCode::deleteKey, down));
                    }
                }
                swallowNext(keyboard_, SwallowableKeys::everyTypingKey);
                return std::nullopt;
            }
            typed_ += event.text();
            swallowNext(keyboard_, typed_.ends_with("//note") ? SwallowableKeys::triggerCanComplete : 0);
            return event;
        };
    }
    // The capture opened and closed: off the key's thread, as the main thread would.
    void end()
    {
        std::lock_guard lock(mutex_);
        inFlight_ = false;
        swallowNext(keyboard_, 0);
    }
    std::string held() const
    {
        std::lock_guard lock(mutex_);
        return held_;
    }

private:
    X11Keyboard& keyboard_;
    mutable std::mutex mutex_;
    std::string typed_;
    std::string held_;
    bool inFlight_ = false;
};

TEST_F(X11KeyboardTest, KeysTypedWhileACaptureOpensNeverReachTheFieldAndOurDeletesDo)
{
    run("setxkbmap us");
    TransitionTap transition(*keyboard);
    auto tap = keyboard->createTap(EventTap::Placement::tailAppend, EventTap::Options::defaultTap,
                                   eventMaskBit(KeyEventType::keyDown), transition.callback());
    // The window keeps each key's text; a Delete is "\b" there.
    const std::string deletes(6, '\b');
    // Twice: the second trigger's Space must be grabbed as the first was.
    run("xdotool type --delay 25 'ab //note'");
    ASSERT_TRUE(keyboard->sync());  // the grab takes hold before the Space
    run("xdotool type --delay 25 ' Buy'");
    EXPECT_TRUE(window.waitForText("ab //note" + deletes)) << window.text();
    ASSERT_TRUE(keyboard->sync());
    EXPECT_EQ(transition.held(), "Buy");
    transition.end();
    run("xdotool type --delay 25 ' ok //note'");
    ASSERT_TRUE(keyboard->sync());
    run("xdotool type --delay 25 ' x'");
    EXPECT_TRUE(window.waitForText("ab //note" + deletes + " ok //note" + deletes)) << window.text();
    ASSERT_TRUE(keyboard->sync());
    EXPECT_EQ(transition.held(), "Buyx");
    transition.end();
    // Once the capture is over, typing is no longer grabbed.
    run("xdotool type --delay 25 'yz'");
    EXPECT_TRUE(window.waitForText("ab //note" + deletes + " ok //note" + deletes + "yz")) << window.text();
    ASSERT_TRUE(keyboard->sync());
    EXPECT_FALSE(keyboard->keysGrabbed());
    EXPECT_EQ(keyboard->watchdogReleases(), 0u);
}

// Our own Delete keys meet the grab of every typing key while a capture
// opens, and each waits there for the X thread, which a loaded machine keeps
// (here a tap that takes its time over each). Once the keyboard says every
// key posted has been seen, they have all reached the field: the overlay that
// takes the keyboard next gets none of them.
TEST_F(X11KeyboardTest, OurKeysHaveReachedTheirWindowOnceTheKeyboardHasSeenThem)
{
    run("setxkbmap us");
    X11TextWindow overlay("Overlay");
    ASSERT_TRUE(window.activate());
    auto slow = keyboard->createTap(EventTap::Placement::tailAppend, EventTap::Options::listenOnly,
                                    eventMaskBit(KeyEventType::keyDown),
                                    [](const KeyEvent& event) -> std::optional<KeyEvent> {
                                        if (event.isOurs()) {
                                            std::this_thread::sleep_for(20ms);
                                        }
                                        return event;
                                    });
    std::string deletes;
    // A few times: the X thread may take the keys in one go now and then.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(window.activate());
        swallowNext(*keyboard, SwallowableKeys::everyTypingKey);
        ASSERT_TRUE(keyboard->sync());
        for (int i = 0; i < 6; ++i) {
            for (const bool down : {true, false}) {
                keyboard->post(
                    KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::deleteKey, down));
            }
        }
        ASSERT_TRUE(keyboard->awaitKeysSeen(5s));
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        XSetInputFocus(other, overlay.window(), RevertToParent, CurrentTime);
        XSync(other, False);
        XCloseDisplay(other);
        deletes += std::string(6, '\b');
        EXPECT_TRUE(window.waitForText(deletes))
            << window.text().size() << " of " << deletes.size() << " Deletes reached the field";
    }
    swallowNext(*keyboard, 0);
    ASSERT_TRUE(keyboard->sync());
    EXPECT_EQ(overlay.text(), "");
    EXPECT_EQ(keyboard->watchdogReleases(), 0u);
}

// A tap reads the window a key was typed in: the first key's taps are held up
// (a loaded machine) while the person switches to another window and types
// there, and the switch is taken up in order, between the two keys.
TEST_F(X11KeyboardTest, ATapReadsTheWindowItsKeyWasTypedIn)
{
    run("setxkbmap us");
    X11TextWindow other("Other");
    ASSERT_TRUE(window.activate());
    ASSERT_TRUE(keyboard->sync());
    ASSERT_EQ(keyboard->activeWindow(), window.window());

    std::mutex mutex;
    std::condition_variable changed;
    bool firstHeld = false;
    bool letGo = false;
    std::vector<std::pair<std::string, std::uint64_t>> judged;
    auto judge = keyboard->createTap(EventTap::Placement::tailAppend, EventTap::Options::listenOnly,
                                     eventMaskBit(KeyEventType::keyDown),
                                     [&](const KeyEvent& event) -> std::optional<KeyEvent> {
                                         std::unique_lock lock(mutex);
                                         judged.emplace_back(event.text(), keyboard->activeWindow());
                                         if (judged.size() == 1) {
                                             firstHeld = true;
                                             changed.notify_all();
                                             changed.wait(lock, [&] { return letGo; });
                                         }
                                         return event;
                                     });
    // Whatever happens, the X thread is let go before the keyboard goes.
    struct LetGoAtEnd {
        std::function<void()> letGo;
        ~LetGoAtEnd() { letGo(); }
    } letGoAtEnd{[&] {
        std::lock_guard lock(mutex);
        letGo = true;
        changed.notify_all();
    }};

    run("xdotool key a");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return firstHeld; }));
    }
    ASSERT_TRUE(other.activate());
    run("xdotool key b");
    letGoAtEnd.letGo();
    ASSERT_TRUE(keyboard->sync());
    std::lock_guard lock(mutex);
    const std::vector<std::pair<std::string, std::uint64_t>> expected{{"a", window.window()},
                                                                      {"b", other.window()}};
    EXPECT_EQ(judged, expected);
    EXPECT_EQ(keyboard->activeWindow(), other.window());
}

// A burst of our Delete keys for one window (the removal of a trigger) goes
// there whole or not at all. Each key meets the grab of every typing key and
// waits for a slow X thread, as on a loaded machine; a person switching
// windows as soon as the first key arrives must not take the rest along to
// the window they switched to, where they would delete the person's text.
TEST_F(X11KeyboardTest, ABurstOfOurKeysForAWindowLandsThereWholeOrNotAtAll)
{
    run("setxkbmap us");
    X11TextWindow other("Other");
    auto slow = keyboard->createTap(EventTap::Placement::tailAppend, EventTap::Options::listenOnly,
                                    eventMaskBit(KeyEventType::keyDown),
                                    [](const KeyEvent& event) -> std::optional<KeyEvent> {
                                        if (event.isOurs()) {
                                            std::this_thread::sleep_for(10ms);
                                        }
                                        return event;
                                    });
    std::vector<KeyEvent> deletes;
    for (int i = 0; i < 6; ++i) {
        for (const bool down : {true, false}) {
            deletes.push_back(
                KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::deleteKey, down));
        }
    }
    const auto focusOther = [&other] {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XSetInputFocus(display, other.window(), RevertToParent, CurrentTime);
        XSync(display, False);
        XCloseDisplay(display);
    };

    // The person is in the other window already: nothing goes anywhere.
    ASSERT_TRUE(other.activate());
    swallowNext(*keyboard, SwallowableKeys::everyTypingKey);
    ASSERT_TRUE(keyboard->sync());
    EXPECT_FALSE(keyboard->postToWindow(window.window(), deletes));
    ASSERT_TRUE(keyboard->sync());

    // The person switches once the first Delete has reached the window.
    ASSERT_TRUE(window.activate());
    ASSERT_TRUE(keyboard->sync());
    auto switcher = std::async(std::launch::async, [&] {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (window.text().empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
        }
        focusOther();
    });
    EXPECT_TRUE(keyboard->postToWindow(window.window(), deletes));
    switcher.get();
    ASSERT_TRUE(keyboard->awaitKeysSeen(5s));
    EXPECT_TRUE(window.waitForText(std::string(6, '\b')))
        << window.text().size() << " of 6 Deletes reached the window";
    swallowNext(*keyboard, 0);
    ASSERT_TRUE(keyboard->sync());
    EXPECT_EQ(other.text().size(), 0u) << "Deletes reached the other window";
    EXPECT_EQ(keyboard->watchdogReleases(), 0u);
}

// Key repeat is off while a burst is typed (a Delete key whose release the
// server handled late would repeat), and the burst leaves it as the person
// had it, on or off.
TEST_F(X11KeyboardTest, ABurstOfOurKeysLeavesThePersonsKeyRepeatAsItWas)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto repeatIsOn = [display] {
        XKeyboardState state{};
        XGetKeyboardControl(display, &state);
        return state.global_auto_repeat == AutoRepeatModeOn;
    };
    std::string deletes;
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "repeat on" : "repeat off");
        if (on) {
            XAutoRepeatOn(display);
        } else {
            XAutoRepeatOff(display);
        }
        XSync(display, False);
        ASSERT_EQ(repeatIsOn(), on);
        swallowNext(*keyboard, SwallowableKeys::everyTypingKey);
        ASSERT_TRUE(keyboard->sync());
        ASSERT_TRUE(keyboard->postToWindow(
            window.window(),
            {KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::deleteKey, true),
             KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::deleteKey, false)}));
        ASSERT_TRUE(keyboard->awaitKeysSeen(5s));
        deletes += '\b';
        EXPECT_TRUE(window.waitForText(deletes)) << window.text().size() << " Deletes reached the window";
        swallowNext(*keyboard, 0);
        ASSERT_TRUE(keyboard->sync());
        EXPECT_EQ(repeatIsOn(), on);
    }
    XCloseDisplay(display);
}

TEST_F(X11KeyboardTest, TheGrabsFollowCapsLock)
{
    run("setxkbmap us");
    std::string typed;
    auto swallower = keyboard->createTap(
        EventTap::Placement::tailAppend, EventTap::Options::defaultTap, eventMaskBit(KeyEventType::keyDown),
        [this, &typed](const KeyEvent& event) -> std::optional<KeyEvent> {
            std::string lower = typed;
            for (char& c : lower) {
                c = static_cast<char>(std::tolower(c));
            }
            if (event.keyCode() == KeyCode::space && lower.ends_with("//note")) {
                typed.clear();
                swallowNext(*keyboard, 0);
                return std::nullopt;
            }
            typed += event.text();
            lower += event.text();
            for (char& c : lower) {
                c = static_cast<char>(std::tolower(c));
            }
            swallowNext(*keyboard, lower.ends_with("//note") ? SwallowableKeys::triggerCanComplete : 0);
            return event;
        });
    // Caps Lock turned on while the terminators are already grabbed: the
    // Space is grabbed with it as without it.
    run("xdotool type --delay 25 '//note'");
    ASSERT_TRUE(keyboard->sync());  // the grab takes hold before the Space
    run("xdotool key --delay 25 Caps_Lock space x Caps_Lock");
    run("xdotool type --delay 25 ' //note'");
    ASSERT_TRUE(keyboard->sync());
    run("xdotool type --delay 25 ' y'");
    EXPECT_TRUE(window.waitForText("//noteX //notey")) << window.text();
    ASSERT_TRUE(keyboard->sync());
    EXPECT_EQ(keyboard->watchdogReleases(), 0u);
}

TEST_F(X11KeyboardTest, ExactlyTheKeysTheRoadMaySwallowAreGrabbed)
{
    run("setxkbmap us");
    const struct {
        std::uint8_t reasons;
        const char* key;  // xdotool's name
        bool grabbed;
    } cases[] = {
        {0, "space", false},
        {SwallowableKeys::triggerCanComplete, "space", true},
        {SwallowableKeys::triggerCanComplete, "Return", true},
        {SwallowableKeys::triggerCanComplete, "a", false},
        {SwallowableKeys::triggerCanComplete, "Tab", false},
        {SwallowableKeys::suggestionsShowing, "Tab", true},
        {SwallowableKeys::suggestionsShowing, "2", false},  // a digit picks only with the pick modifiers
        {SwallowableKeys::shortcuts, "super+alt+space", true},
        {SwallowableKeys::shortcuts, "super+space", false},
        {SwallowableKeys::shortcuts, "space", false},
        {SwallowableKeys::suggestionsShowing, "space", false},
        {SwallowableKeys::everyTypingKey, "a", true},
        {SwallowableKeys::everyTypingKey, "slash", true},
        {SwallowableKeys::everyTypingKey, "shift", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.reasons) + " " + c.key);
        swallowNext(*keyboard, c.reasons, KeyEventFlags::control);
        ASSERT_TRUE(keyboard->sync());
        // The shortcuts never make the keyboard wait.
        EXPECT_EQ(keyboard->keysGrabbed(), (c.reasons & ~SwallowableKeys::shortcuts) != 0);
        const std::uint64_t before = keyboard->grabbedPresses();
        run(std::string("xdotool key ") + c.key);
        ASSERT_TRUE(keyboard->sync());
        EXPECT_EQ(keyboard->grabbedPresses() - before, c.grabbed ? 1u : 0u);
    }
    // Nothing swallowed them: every grabbed key was replayed to the window, in order.
    EXPECT_TRUE(window.waitForText("  \na\t\t2    a/")) << window.text();
    swallowNext(*keyboard, 0);
    ASSERT_TRUE(keyboard->sync());
    EXPECT_FALSE(keyboard->keysGrabbed());
}

// The suggestion keys and the shortcuts are held back with the modifiers the
// road picks them with (Super is Control here), with Caps Lock and Num Lock
// on as off, typed back to back: none reaches the window, while the same
// keys without those modifiers are typed. A shortcut the road lets pass
// reaches the window after all.
TEST_F(X11KeyboardTest, TheSuggestionKeysAndShortcutsAreHeldBackWithTheirModifiers)
{
    run("setxkbmap us");
    std::atomic<bool> passShortcuts{false};
    auto swallower = keyboard->createTap(EventTap::Placement::tailAppend, EventTap::Options::defaultTap,
                                         eventMaskBit(KeyEventType::keyDown),
                                         [&passShortcuts](const KeyEvent& event) -> std::optional<KeyEvent> {
                                             if (passShortcuts.load() && !event.isOurs()) {
                                                 return event;
                                             }
                                             return std::nullopt;  // the road's: as many as can be swallowed
                                         });
    const std::uint8_t showing = SwallowableKeys::suggestionsShowing | SwallowableKeys::shortcuts;
    for (const char* lock : {"", "Caps_Lock", "Num_Lock"}) {
        SCOPED_TRACE(lock);
        if (*lock != '\0') {
            run(std::string("xdotool key ") + lock);
        }
        swallowNext(*keyboard, showing, KeyEventFlags::control);
        ASSERT_TRUE(keyboard->sync());
        window.clear();
        run("xdotool key --delay 0 super+alt+space super+alt+shift+space super+2 super+6 super+0 Tab Return "
            "3 space");
        ASSERT_TRUE(keyboard->sync());
        EXPECT_TRUE(window.waitForText("3 ")) << window.text();
        if (*lock != '\0') {
            run(std::string("xdotool key ") + lock);
        }
    }
    // Other pick modifiers: Super alone no longer picks, Super+Alt does.
    swallowNext(*keyboard, showing, KeyEventFlags::control | KeyEventFlags::alternate);
    ASSERT_TRUE(keyboard->sync());
    window.clear();
    run("xdotool key --delay 0 super+alt+1 super+1");
    ASSERT_TRUE(keyboard->sync());
    EXPECT_TRUE(window.waitForText("1")) << window.text();
    // Passed by the road: typed again for the window, once.
    passShortcuts = true;
    window.clear();
    run("xdotool key --delay 0 super+alt+space super+0");
    ASSERT_TRUE(keyboard->sync());
    EXPECT_TRUE(window.waitForText(" 0")) << "[" << window.text() << "]";
    // And at a person's pace, each key held a while with Super still down.
    window.clear();
    run("xdotool keydown super keydown alt sleep 0.05 keydown space sleep 0.05 keyup space keyup alt keydown "
        "0 "
        "sleep 0.05 keyup 0 keyup super");
    EXPECT_TRUE(window.waitForText(" 0")) << "[" << window.text() << "]";
    // Nothing of this ever froze the keyboard long enough for the watchdog.
    EXPECT_EQ(keyboard->watchdogReleases(), 0u);
    swallowNext(*keyboard, 0);
    ASSERT_TRUE(keyboard->sync());
}

// A shortcut taken without freezing the keyboard holds every key until
// the keyboard lets go of it, and the server then gives those keys to the
// keyboard alone, with no raw event: the releases of Super+Space and Super+0
// typed while the taps still decide on the Space. Both are passed, and reach
// the window once their releases are heard.
TEST_F(X11KeyboardTest, AShortcutReleasedWhileTheTapsDecideIsTypedAgain)
{
    run("setxkbmap us");
    std::promise<void> pressed;
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::atomic<bool> waited{false};
    auto deciding = keyboard->createTap(
        EventTap::Placement::tailAppend, EventTap::Options::defaultTap, eventMaskBit(KeyEventType::keyDown),
        [&pressed, &waited, answered](const KeyEvent& event) -> std::optional<KeyEvent> {
            if (event.keyCode() == KeyCode::space && !event.isOurs() && !waited.exchange(true)) {
                pressed.set_value();
                answered.wait_for(5s);
            }
            return event;
        });
    swallowNext(*keyboard, SwallowableKeys::shortcuts);
    ASSERT_TRUE(keyboard->sync());
    window.clear();
    run("xdotool key --delay 0 super+alt+space super+0");
    ASSERT_EQ(pressed.get_future().wait_for(5s), std::future_status::ready);
    // Every key of it has reached the server before the taps answer.
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    const auto isUp = [probe](KeySym keysym) {
        char keys[32];
        XQueryKeymap(probe, keys);
        const unsigned int code = XKeysymToKeycode(probe, keysym);
        return (keys[code / 8] & (1 << (code % 8))) == 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!(isUp(XK_space) && isUp(XK_0) && isUp(XK_Super_L)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    XCloseDisplay(probe);
    answer.set_value();
    ASSERT_TRUE(keyboard->sync());
    EXPECT_TRUE(window.waitForText(" 0")) << "[" << window.text() << "]";
    swallowNext(*keyboard, 0);
    ASSERT_TRUE(keyboard->sync());
}

TEST_F(X11KeyboardTest, TheWatchdogReleasesAKeyTheTapNeverAnswers)
{
    run("setxkbmap us");
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::string typed;
    auto stuck = keyboard->createTap(
        EventTap::Placement::tailAppend, EventTap::Options::defaultTap, eventMaskBit(KeyEventType::keyDown),
        [this, &typed, answered](const KeyEvent& event) -> std::optional<KeyEvent> {
            if (event.keyCode() == KeyCode::space && typed.ends_with("//note")) {
                answered.wait_for(3s);
                return std::nullopt;
            }
            typed += event.text();
            swallowNext(*keyboard, typed.ends_with("//note") ? SwallowableKeys::triggerCanComplete : 0);
            return event;
        });
    std::atomic<int> watchdogFaults{0};
    keyboard->setFaultHandler([&watchdogFaults](KeyboardFault fault) {
        watchdogFaults += fault == KeyboardFault::grabReleasedByWatchdog ? 1 : 0;
    });
    run("xdotool type --delay 20 '//note'");
    ASSERT_TRUE(keyboard->sync());
    ASSERT_TRUE(keyboard->keysGrabbed());
    const auto pressed = std::chrono::steady_clock::now();
    run("xdotool key space");
    // The Space reaches the window although the tap still has not answered.
    EXPECT_TRUE(window.waitForText("//note ", 2s)) << window.text();
    const auto released = std::chrono::steady_clock::now() - pressed;
    EXPECT_LT(released, 1s);
    EXPECT_EQ(keyboard->watchdogReleases(), 1u);
    EXPECT_EQ(watchdogFaults.load(), 1);
    // And the keyboard is not frozen: another client's typing arrives.
    run("xdotool type x");
    EXPECT_TRUE(window.waitForText("//note x", 2s)) << window.text();
    // The X thread is still in the callback, the x behind it: the tap goes
    // before this test's locals do.
    stuck.reset();
    answer.set_value();
    ASSERT_TRUE(keyboard->sync());
    keyboard->setFaultHandler({});
}

TEST_F(X11KeyboardTest, ATerminatorThatBeatsTheGrabReachesTheWindowAndTheTaps)
{
    run("setxkbmap us");
    std::string typed;
    auto swallower =
        keyboard->createTap(EventTap::Placement::tailAppend, EventTap::Options::defaultTap,
                            eventMaskBit(KeyEventType::keyDown), swallowTriggerSpace(*keyboard, typed));
    // Sent back to back in one request batch: the grab cannot be in place in time.
    Display* sender = XOpenDisplay(nullptr);
    ASSERT_NE(sender, nullptr);
    for (const char* key : {"slash", "slash", "n", "o", "t", "e", "space", "x"}) {
        const ::KeyCode code = XKeysymToKeycode(sender, XStringToKeysym(key));
        XTestFakeKeyEvent(sender, code, True, CurrentTime);
        XTestFakeKeyEvent(sender, code, False, CurrentTime);
    }
    XFlush(sender);
    EXPECT_TRUE(window.waitForText("//note x")) << window.text();
    XCloseDisplay(sender);
    ASSERT_TRUE(keyboard->sync());
    // Nothing was lost on the way: the taps saw every key, the Space included,
    // so the capture road can take it out with the trigger.
    EXPECT_EQ(seen.text(), "//note x");
}

}  // namespace
}  // namespace qm
