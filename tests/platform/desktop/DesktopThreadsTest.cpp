/*
 * Checks that a key-down tap, called on a typing thread, and an observer, registered on the main
 * loop, can work at the same time. The tap lets our own events pass. It also lets events pass
 * under secure input or when no application is frontmost. Every other key posts one job to the
 * main loop. The main loop polls the one-line field's value and hears value-changed notifications.
 * Two extra threads type 300 keys and post 20 synthetic marks, and the loop runs until typing is
 * done and every posted job has run.
 */
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXNotification.h"
#include "platform/desktop/DesktopFixture.h"

namespace qm::test {
namespace {

using DesktopThreadsTest = DesktopFixture;

// The event tap's shape: the callback runs on the keyboard's thread, asks the
// workspace and secure input, and hands its work to the main loop, while the
// main thread reads the field through Accessibility and hears its observer.
TEST_F(DesktopThreadsTest, TapOnTheKeyboardThreadAndObserversOnTheMainLoopRunTogether)
{
    // Every tenth key is a Return (i % 10 == 9), so the 300 keys are 30 Returns and 270 letters.
    constexpr int keys = 300;
    std::atomic<int> tapCalls{0};
    std::atomic<int> postedToMain{0};
    // These are plain variables, not atomics, because the test expects only main-loop work to
    // touch them; allOnMain records whether that held.
    int ranOnMain = 0;
    int heard = 0;
    bool allOnMain = true;

    const auto tap = desktop.eventTaps().createTap(
        EventTap::Placement::headInsert, EventTap::Options::defaultTap, eventMaskBit(KeyEventType::keyDown),
        [&](const KeyEvent& event) -> std::optional<KeyEvent> {
            ++tapCalls;
            // The poster thread's 20 marks are our own events and take this branch, so
            // postedToMain counts only the 300 typed keys.
            if (event.isOurs() || desktop.secureInput().isSecureEventInputEnabled() ||
                !desktop.workspace().frontmostApplication()) {
                return event;
            }
            ++postedToMain;
            // The job captures by reference; it is safe only because the loop is drained before
            // the test's locals go out of scope.
            loop.post([&] {
                ++ranOnMain;
                allOnMain = allOnMain && loop.isMainThread();
            });
            return event;
        });
    std::shared_ptr<AXObserver> observer;
    ASSERT_EQ(desktop.accessibility().createObserver(
                  editor.pid(),
                  [&](const AXUIElement&, std::string_view) {
                      ++heard;
                      allOnMain = allOnMain && loop.isMainThread();
                  },
                  observer),
              AXError::success);
    observer->addNotification(editor.axElement(), AXNotification::valueChanged);
    observer->addToMainLoop();

    std::atomic<bool> typed{false};
    std::thread keyboard([&] {
        for (int i = 0; i < keys; ++i) {
            desktop.keyboard().type(i % 10 == 9 ? "\n" : "k");
        }
        typed = true;
    });
    std::thread poster([&] {
        KeyEvent fix = KeyEvent::keyboardEvent(KeyEventSourceState::combinedSessionState, 0, true);
        fix.setUnicodeString(u"!");
        for (int i = 0; i < 20; ++i) {
            desktop.syntheticEvents().post(fix);
        }
    });
    const AXUIElement field = line.axElement();
    std::size_t longest = 0;
    const bool finished = loop.runUntil([&] {
        AXValue value;
        if (field.copyAttributeValue(AXAttribute::value, value) == AXError::success) {
            longest = std::max(longest, value.asString().value_or("").size());
        }
        // Stops once typing is done and each job the tap posted has run; the poster may still be
        // posting, so it is joined and the loop drained afterwards.
        return typed.load() && ranOnMain == postedToMain.load();
    });
    keyboard.join();
    poster.join();
    loop.runUntilIdle();

    ASSERT_TRUE(finished);
    EXPECT_EQ(tapCalls.load(), keys + 20);
    EXPECT_EQ(ranOnMain, keys);
    EXPECT_TRUE(allOnMain);
    // A one-line field: Return types nothing, so 270 letters and 20 posted marks.
    EXPECT_EQ(line.value().size(), 290u);
    // One value-changed notification is expected per character that reached the field: 270 letters
    // plus 20 marks.
    EXPECT_EQ(heard, 290);
    // longest only samples the value between loop turns, so it may stay below the final length but
    // never above it.
    EXPECT_LE(longest, 290u);
}

}  // namespace
}  // namespace qm::test
