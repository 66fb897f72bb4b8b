/*
 * Tests the simulated event taps behind DesktopFixture. A key-down tap's callback passes an event
 * by returning it, replaces it by returning a changed copy, or swallows it by returning nothing.
 * The tests cover how enabling, a disable by the system, invalidation and dropping the tap change
 * which callbacks run. Other tests check how events posted by this program are tagged and ordered,
 * whether posted from another thread or from inside a callback. The helpers create taps at a
 * chosen level, post down-up pairs and read key-downs from the delivery log. The final tests cover
 * performAfterEvent blocks and stopping EventTapRunLoop before and during run.
 */
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop/DesktopFixture.h"
#include "platform/keyboard/EventTapRunLoop.h"
#include "platform/keyboard/KeyCode.h"

namespace qm::test {
namespace {

class EventTapTest : public DesktopFixture {
protected:
    // Taps made here see key-downs only; session level and head placement are the defaults.
    std::shared_ptr<EventTap> keyDownTap(EventTap::Callback callback,
                                         EventTap::Placement placement = EventTap::Placement::headInsert,
                                         SimTapLevel level = SimTapLevel::session)
    {
        return desktop.eventTaps().createTapAt(level, placement, EventTap::Options::defaultTap,
                                               eventMaskBit(KeyEventType::keyDown), std::move(callback));
    }

    // Keeps the log's order and drops key-ups and any other event types.
    std::vector<KeyEvent> deliveredKeyDowns()
    {
        std::vector<KeyEvent> downs;
        for (const auto& delivery : desktop.eventTaps().deliveries()) {
            if (delivery.event.type() == KeyEventType::keyDown) {
                downs.push_back(delivery.event);
            }
        }
        return downs;
    }

    static KeyEvent synthetic(std::uint16_t keyCode, bool down, std::u16string_view text = {})
    {
        // Built with the HID system source state, which the tagging test reads back from a posted
        // event.
        KeyEvent event = KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, keyCode, down);
        event.setUnicodeString(text);
        return event;
    }

    // Posts a down then an up; the default hardware level means hardware taps see the pair as well
    // as session ones.
    void postKey(std::uint16_t keyCode, std::u16string_view text = {},
                 SimTapLevel level = SimTapLevel::hardware)
    {
        desktop.syntheticEvents().postAt(level, synthetic(keyCode, true, text));
        desktop.syntheticEvents().postAt(level, synthetic(keyCode, false, text));
    }
};

TEST_F(EventTapTest, SwallowedKeyNeverReachesTheFieldOrTheApplication)
{
    const auto tap = keyDownTap([](const KeyEvent& event) -> std::optional<KeyEvent> {
        if (event.keyCode() == 7) {  // x
            return std::nullopt;
        }
        return event;
    });
    desktop.keyboard().type("axbx");
    // Both x downs are swallowed, and the delivery log holds no key-down of that key code.
    EXPECT_EQ(line.value(), "ab");
    for (const KeyEvent& event : deliveredKeyDowns()) {
        EXPECT_NE(event.keyCode(), 7);
    }
}

TEST_F(EventTapTest, ReplacedEventIsWhatTheFieldGets)
{
    const auto tap = keyDownTap([](const KeyEvent& event) -> std::optional<KeyEvent> {
        KeyEvent replaced = event;
        if (event.text() == "a") {
            // The returned copy's text is what the field inserts; other keys come back unchanged.
            replaced.setUnicodeString(u"ä");
        }
        return replaced;
    });
    desktop.keyboard().type("bab");
    EXPECT_EQ(line.value(), "bäb");
}

TEST_F(EventTapTest, DisabledTapIsBypassedUntilEnabledAgain)
{
    const auto tap = keyDownTap([](const KeyEvent&) -> std::optional<KeyEvent> { return std::nullopt; });
    // While enabled, the tap swallows a.
    ASSERT_TRUE(tap->isEnabled());  // new taps start enabled
    desktop.keyboard().type("a");
    tap->setEnabled(false);
    EXPECT_FALSE(tap->isEnabled());
    desktop.keyboard().type("b");
    tap->setEnabled(true);
    desktop.keyboard().type("c");
    // Only b, typed while the tap was off, got past the callback that swallows everything.
    EXPECT_EQ(line.value(), "b");
}

TEST_F(EventTapTest, SystemDisablingTheTapTellsTheCallbackWithTheReason)
{
    for (const KeyEventType reason :
         {KeyEventType::tapDisabledByTimeout, KeyEventType::tapDisabledByUserInput}) {
        std::vector<KeyEventType> seen;
        const auto tap = keyDownTap([&](const KeyEvent& event) -> std::optional<KeyEvent> {
            seen.push_back(event.type());
            return std::nullopt;
        });
        // The disable reaches the callback once, as an event whose type is the reason. It leaves
        // the tap off but still valid.
        desktop.eventTaps().disableTap(*tap, reason);
        EXPECT_EQ(seen, std::vector<KeyEventType>{reason});
        EXPECT_FALSE(tap->isEnabled());
        EXPECT_TRUE(tap->isValid());

        line.setValue("");
        desktop.keyboard().type("z");  // passes the switched-off tap
        EXPECT_EQ(line.value(), "z");
        tap->setEnabled(true);
        desktop.keyboard().type("z");  // swallowed again
        EXPECT_EQ(line.value(), "z");
        // The reason event plus the second z: the z typed while the tap was off never reached the
        // callback.
        EXPECT_EQ(seen.size(), 2u);
    }
}

TEST_F(EventTapTest, InvalidatedOrDroppedTapIsNeverCalledAgain)
{
    int calls = 0;
    auto tap = keyDownTap([&](const KeyEvent& event) -> std::optional<KeyEvent> {
        ++calls;
        return event;
    });
    EXPECT_EQ(desktop.eventTaps().tapCount(), 1u);
    tap->invalidate();
    EXPECT_FALSE(tap->isValid());
    // An invalidated tap ignores setEnabled and is no longer counted.
    tap->setEnabled(true);
    EXPECT_FALSE(tap->isEnabled());
    desktop.keyboard().type("a");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(desktop.eventTaps().tapCount(), 0u);

    auto second = keyDownTap([&](const KeyEvent& event) -> std::optional<KeyEvent> {
        ++calls;
        return event;
    });
    // Dropping the tap is expected to act like invalidating it: b passes without any call.
    second.reset();
    desktop.keyboard().type("b");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(line.value(), "ab");
}

TEST_F(EventTapTest, CreationFailsWithoutTrustOrWhenTheSystemRefuses)
{
    const auto pass = [](const KeyEvent& event) -> std::optional<KeyEvent> { return event; };
    // Creation returns null without trust and while creation is set to fail. A tap is created once
    // both are restored.
    desktop.trust().setTrusted(false);
    EXPECT_EQ(keyDownTap(pass), nullptr);
    desktop.trust().setTrusted(true);
    desktop.eventTaps().setTapCreationFails(true);
    EXPECT_EQ(keyDownTap(pass), nullptr);
    desktop.eventTaps().setTapCreationFails(false);
    EXPECT_NE(keyDownTap(pass), nullptr);
}

TEST_F(EventTapTest, PostedEventsAreTaggedAsOursKeyboardEventsAreNot)
{
    std::vector<KeyEvent> seen;
    const auto tap = keyDownTap([&](const KeyEvent& event) -> std::optional<KeyEvent> {
        seen.push_back(event);
        return event;
    });
    desktop.keyboard().type("a");
    // Posted by this program at session level; the field still inserts its text b.
    postKey(KeyCode::a, u"b", SimTapLevel::session);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].isOurs());
    // Keys from the keyboard carry source pid 0. Posted keys carry the current application's pid
    // and the source state they were built with.
    EXPECT_EQ(seen[0].sourcePid(), 0);
    EXPECT_TRUE(seen[1].isOurs());
    EXPECT_EQ(seen[1].sourcePid(), desktop.workspace().currentApplication().processIdentifier);
    EXPECT_EQ(seen[1].sourceState(), KeyEventSourceState::hidSystemState);
    EXPECT_EQ(line.value(), "ab");
}

TEST_F(EventTapTest, EventsPostedFromAnotherThreadKeepTheirOrder)
{
    const auto tap = keyDownTap([](const KeyEvent& event) -> std::optional<KeyEvent> { return event; });
    std::thread poster([&] {
        // The thread posts 26 down-up pairs with the letters a to z as text, while the main thread
        // types 26 ones.
        for (char16_t c = u'a'; c <= u'z'; ++c) {
            const char16_t text[] = {c, 0};
            postKey(KeyCode::a, text);
        }
    });
    for (int i = 0; i < 26; ++i) {
        desktop.keyboard().type("1");
    }
    poster.join();
    std::string letters;
    for (char c : line.value()) {
        if (c != '1') {
            letters += c;
        }
    }
    // Ones may fall anywhere between the letters, but the letters keep posting order; 26 letters
    // and 26 ones make 52 characters.
    EXPECT_EQ(letters, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(line.value().size(), 52u);
}

TEST_F(EventTapTest, EventPostedInsideTheCallbackArrivesAheadOfTheEventInHand)
{
    // A comma right after an inserted "word ": the tap deletes the space first.
    line.setValue("word ");
    const auto tap = keyDownTap([&](const KeyEvent& event) -> std::optional<KeyEvent> {
        // The isOurs check keeps the posted delete from starting another delete when it passes
        // this same tap.
        if (!event.isOurs() && event.text() == ",") {
            postKey(KeyCode::deleteKey);
        }
        return event;
    });
    desktop.keyboard().type(",");
    EXPECT_EQ(line.value(), "word,");
}

TEST_F(EventTapTest, SessionPostsSkipHardwareTapsHardwarePostsPassBoth)
{
    std::vector<std::string> seen;
    const auto hardwareTap = keyDownTap(
        [&](const KeyEvent& event) -> std::optional<KeyEvent> {
            seen.push_back("hardware " + event.text());
            return event;
        },
        EventTap::Placement::headInsert, SimTapLevel::hardware);
    const auto sessionTap = keyDownTap([&](const KeyEvent& event) -> std::optional<KeyEvent> {
        seen.push_back("session " + event.text());
        return event;
    });
    postKey(KeyCode::a, u"s", SimTapLevel::session);
    postKey(KeyCode::a, u"h", SimTapLevel::hardware);
    desktop.keyboard().type("k");
    // A session post reaches only the session tap. A hardware post or a typed key reaches the
    // hardware tap first, then the session tap.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"session s", "hardware h", "session h", "hardware k", "session k"}));
}

TEST_F(EventTapTest, KeysGoOnlyToTheFrontmostApplication)
{
    // A second application with its own focused field; each key goes to whichever application is
    // frontmost when it is typed.
    SimApplication other = desktop.addApplication("com.example.other", "Other");
    SimTextField otherField = other.addWindow("Other").addTextField({});
    otherField.focus();
    desktop.keyboard().type("a");
    other.activate();
    desktop.keyboard().type("b");
    EXPECT_EQ(line.value(), "a");
    EXPECT_EQ(otherField.value(), "b");

    const auto deliveries = desktop.eventTaps().deliveries();
    ASSERT_FALSE(deliveries.empty());
    // The newest delivery names the process it went to, here the application activated last.
    EXPECT_EQ(deliveries.back().pid, other.pid());
}

// The log of delivered keys keeps the newest up to its limit; with none,
// keys still reach the field and nothing of them is kept.
TEST_F(EventTapTest, TheDeliveryLogKeepsTheNewestUpToItsLimit)
{
    desktop.eventTaps().setDeliveryLogLimit(4);
    desktop.keyboard().type("abc");
    EXPECT_EQ(desktop.eventTaps().deliveries().size(), 4u) << "three keys down and up, the last four kept";
    EXPECT_EQ(deliveredKeyDowns().back().text(), "c");

    // A limit of zero empties the log at once and keeps nothing afterwards, while typing still
    // reaches the field.
    desktop.eventTaps().setDeliveryLogLimit(0);
    EXPECT_TRUE(desktop.eventTaps().deliveries().empty());
    desktop.keyboard().type("de");
    EXPECT_TRUE(desktop.eventTaps().deliveries().empty());
    EXPECT_EQ(line.value(), "abcde");
}

TEST_F(EventTapTest, ApplicationWithAKeyHandlerGetsEveryEventInsteadOfItsFields)
{
    std::vector<KeyEventType> handled;
    // With a key handler set, the own application gets the key's down and up itself, and the
    // fixture's field gets no text.
    desktop.ownApplication().setKeyHandler([&](const KeyEvent& event) { handled.push_back(event.type()); });
    desktop.ownApplication().activate();
    desktop.keyboard().type("a");
    EXPECT_EQ(handled, (std::vector{KeyEventType::keyDown, KeyEventType::keyUp}));
    EXPECT_EQ(line.value(), "");
}

TEST_F(EventTapTest, AfterEventBlocksRunOnTheSendingThreadOnceTheKeyIsAnsweredInOrder)
{
    struct Case {
        bool swallow;
        std::string fieldSeen;  // by the blocks
    };
    // Runs once with the key passed and once swallowed; the blocks see the field after the answer,
    // so 'a' when passed and empty when swallowed.
    for (const Case& c : {Case{false, "a"}, Case{true, ""}}) {
        SCOPED_TRACE(c.swallow ? "swallowed" : "passed");
        line.setValue("");
        std::vector<std::string> ran;
        std::vector<std::thread::id> threads;
        const auto tap = keyDownTap([&](const KeyEvent& event) -> std::optional<KeyEvent> {
            for (const std::string name : {"first", "second"}) {
                // Both blocks are queued from inside the callback, and they are expected to run in
                // that order after it returns and before type() returns.
                desktop.eventTaps().performAfterEvent([&, name] {
                    ran.push_back(name + " sees '" + line.value() + "'");
                    threads.push_back(std::this_thread::get_id());
                });
            }
            ran.push_back("callback returns");
            if (c.swallow) {
                return std::nullopt;
            }
            return event;
        });
        std::thread::id sender;
        // Typing from its own thread lets the test compare the id each block ran on with the
        // sender's.
        std::thread typist([&] {
            sender = std::this_thread::get_id();
            desktop.keyboard().type("a");
            ran.push_back("send returned");
        });
        typist.join();
        const std::string seen = "'" + c.fieldSeen + "'";
        EXPECT_EQ(ran, (std::vector<std::string>{"callback returns", "first sees " + seen,
                                                 "second sees " + seen, "send returned"}));
        EXPECT_EQ(threads, (std::vector<std::thread::id>{sender, sender}));
    }
}

TEST_F(EventTapTest, AfterEventBlocksOfANestedPostRunOnceTheNestedEventIsAnswered)
{
    // The outer key posts one of ours from its callback, as the tap does before
    // punctuation. The nested event's blocks run as soon as it reached the
    // field, inside the outer callback; one they schedule waits for the outer key.
    std::vector<std::string> ran;
    // Records a step together with the field's value at that moment.
    const auto record = [&](const std::string& what) { ran.push_back(what + " '" + line.value() + "'"); };
    const auto tap = keyDownTap([&](const KeyEvent& event) -> std::optional<KeyEvent> {
        if (event.isOurs()) {
            desktop.eventTaps().performAfterEvent([&] {
                record("inner");
                // Queued while the nested event's blocks are running, this block waits for the
                // outer key and runs after outer.
                desktop.eventTaps().performAfterEvent([&] { record("scheduled by inner"); });
            });
            return event;
        }
        desktop.eventTaps().performAfterEvent([&] { record("outer"); });
        // The nested post is answered before it returns, so inner sees y while the outer x has not
        // yet landed.
        postKey(KeyCode::a, u"y");
        record("post returned");
        return event;
    });
    desktop.keyboard().type("x");
    EXPECT_EQ(ran, (std::vector<std::string>{"inner 'y'", "post returned 'y'", "outer 'yx'",
                                             "scheduled by inner 'yx'"}));
}

TEST_F(EventTapTest, AfterEventBlocksKeepTheOrderOfKeysSentFromSeveralThreads)
{
    // Work handed on from the blocks must arrive in key order: a block runs
    // before the next event, from any thread, goes through.
    std::mutex mutex;
    std::string blockOrder;
    const auto tap = keyDownTap([&](const KeyEvent& event) -> std::optional<KeyEvent> {
        // Each block captures its own key's text. The mutex guards the string because blocks run
        // on two sending threads.
        desktop.eventTaps().performAfterEvent([&, text = event.text()] {
            std::this_thread::yield();  // gives the other sender its chance to overtake
            std::lock_guard lock(mutex);
            blockOrder += text;
        });
        return event;
    });
    std::thread other([&] {
        for (int i = 0; i < 200; ++i) {
            desktop.keyboard().type("b");
        }
    });
    for (int i = 0; i < 200; ++i) {
        desktop.keyboard().type("a");
    }
    other.join();
    std::string delivered;
    for (const KeyEvent& event : deliveredKeyDowns()) {
        delivered += event.text();
    }
    EXPECT_EQ(delivered.size(), 400u);
    // The blocks' order must match the delivery order exactly, over 400 keys from two threads.
    EXPECT_EQ(blockOrder, delivered);
}

TEST(EventTapRunLoopTest, StopEndsRunFromAnotherThreadAndAStopBeforeRunIsKept)
{
    // A stop before run is kept, so the later run returns without waiting.
    EventTapRunLoop early;
    early.stop();
    early.run();  // returns at once
    EXPECT_TRUE(early.isStopped());

    EventTapRunLoop loop;
    std::atomic<bool> returned{false};
    std::thread tapThread([&] {
        loop.run();
        returned = true;
    });
    // This stop may come before the tap thread has entered run; either way run must return so the
    // join finishes.
    loop.stop();
    tapThread.join();
    EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace qm::test
