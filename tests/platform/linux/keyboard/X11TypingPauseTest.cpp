// The X keyboard tells when the person's keys pause: once a pause, never
// while the keys keep coming, and again after the next key.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/linux/keyboard/X11Keyboard.h"
#include "support/PrivateXSession.h"
#include "support/X11TextWindow.h"

namespace qm::test {
namespace {

using namespace std::chrono_literals;
using PauseTestClock = std::chrono::steady_clock;

// Long enough that a test thread held up on a busy machine makes no pause
// between keys sent a few milliseconds apart.
constexpr auto typingPauseAfter = 1s;
constexpr auto typingPauseBound = 10s;

class X11TypingPauseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        keyboard = X11Keyboard::open({});
        ASSERT_TRUE(window.activate());
        keyboard->setTypingPauseListener(typingPauseAfter, [this] {
            toldAt.store(PauseTestClock::now().time_since_epoch().count());
            ++pauses;
        });
        ASSERT_TRUE(keyboard->sync());
        sender = XOpenDisplay(nullptr);
        ASSERT_NE(sender, nullptr);
    }

    void TearDown() override
    {
        if (sender != nullptr) {
            XCloseDisplay(sender);
        }
        if (keyboard) {
            keyboard->setTypingPauseListener(0ms, {});
            keyboard->setKeysPausedListener(0ms, {});
            keyboard->sync();
        }
    }

    // Types `keys` one after another; returns when the last went out.
    PauseTestClock::time_point type(std::initializer_list<const char*> keys)
    {
        for (const char* key : keys) {
            const ::KeyCode code = XKeysymToKeycode(sender, XStringToKeysym(key));
            XTestFakeKeyEvent(sender, code, True, CurrentTime);
            XTestFakeKeyEvent(sender, code, False, CurrentTime);
            XSync(sender, False);
        }
        return PauseTestClock::now();
    }

    // Waits until `count` pauses were told; then, once the keyboard has run
    // everything due, how many were.
    int awaitPauses(int count)
    {
        const auto until = PauseTestClock::now() + typingPauseBound;
        while (pauses.load() < count && PauseTestClock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        keyboard->sync();
        return pauses.load();
    }

    PauseTestClock::time_point lastToldAt() const
    {
        return PauseTestClock::time_point(PauseTestClock::duration(toldAt.load()));
    }

    PrivateXSession session;
    X11TextWindow window;
    std::unique_ptr<X11Keyboard> keyboard;
    Display* sender = nullptr;
    std::atomic<int> pauses{0};
    std::atomic<PauseTestClock::rep> toldAt{0};
};

TEST_F(X11TypingPauseTest, TellsEachPauseOnceAfterTheLastKeyOfItsStretch)
{
    // Nothing typed yet: no pause to tell.
    EXPECT_EQ(pauses.load(), 0);
    const auto stretchEnd = type({"a", "b", "c", "d", "e"});
    ASSERT_EQ(awaitPauses(1), 1) << "a pause told more than once, or never";
    EXPECT_GE(lastToldAt(), stretchEnd + typingPauseAfter - 50ms) << "told before the keys paused";
    ASSERT_TRUE(window.waitForText("abcde")) << window.text();

    const auto next = type({"f"});
    EXPECT_EQ(awaitPauses(2), 2);
    EXPECT_GE(lastToldAt(), next + typingPauseAfter - 50ms);
}

// The program's listener is kept apart from the desktop's: each is told its
// own pause, once, and setting one leaves the other as it was.
TEST_F(X11TypingPauseTest, TheProgramsListenerIsToldItsOwnPauseBesideTheDesktops)
{
    constexpr auto programPauseAfter = 2s;
    std::atomic<int> programPauses{0};
    std::atomic<PauseTestClock::rep> programToldAt{0};
    ASSERT_TRUE(keyboard->setKeysPausedListener(programPauseAfter, [&] {
        programToldAt.store(PauseTestClock::now().time_since_epoch().count());
        ++programPauses;
    }));
    ASSERT_TRUE(keyboard->sync());

    const auto stretchEnd = type({"a", "b", "c"});
    ASSERT_EQ(awaitPauses(1), 1);
    const auto until = PauseTestClock::now() + typingPauseBound;
    while (programPauses.load() < 1 && PauseTestClock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    keyboard->sync();
    ASSERT_EQ(programPauses.load(), 1);
    EXPECT_GE(PauseTestClock::time_point(PauseTestClock::duration(programToldAt.load())),
              stretchEnd + programPauseAfter - 50ms)
        << "the program was told the desktop's shorter pause";
    EXPECT_EQ(pauses.load(), 1) << "the desktop's pause was told again";

    // The desktop's listener set again leaves the program's in place.
    keyboard->setTypingPauseListener(typingPauseAfter, [this] {
        toldAt.store(PauseTestClock::now().time_since_epoch().count());
        ++pauses;
    });
    type({"d"});
    EXPECT_EQ(awaitPauses(2), 2);
    const auto later = PauseTestClock::now() + typingPauseBound;
    while (programPauses.load() < 2 && PauseTestClock::now() < later) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(programPauses.load(), 2);
}

}  // namespace
}  // namespace qm::test
