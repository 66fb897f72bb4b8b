#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "EventTapRig.h"
#include "base/Log.h"
#include "platform/keyboard/KeyCode.h"

namespace qm::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Words = std::vector<std::string>;

// --- Words ---

struct WordsCase {
    const char* name;
    // Text to type; "⌫" presses Delete.
    std::string typed;
    Words words;
    std::string prefix;
};

void PrintTo(const WordsCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string commaSeparatedWords(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "w" + std::to_string(i) + ", ";
    }
    return text;
}

Words numberedWords(int first, int last)
{
    Words words;
    for (int i = first; i <= last; ++i) {
        words.push_back("w" + std::to_string(i));
    }
    return words;
}

class TypingWordsTest : public EventTapRig, public ::testing::WithParamInterface<WordsCase> {};

TEST_P(TypingWordsTest, RecentWordsAndPrefix)
{
    const WordsCase& c = GetParam();
    startTap();
    std::string_view rest = c.typed;
    const std::string_view deleteMark = "⌫";
    while (!rest.empty()) {
        const std::size_t mark = rest.find(deleteMark);
        type(rest.substr(0, mark));
        if (mark == std::string_view::npos) {
            break;
        }
        press("delete");
        rest.remove_prefix(mark + deleteMark.size());
    }
    settle();

    EXPECT_EQ(typing->recentWords(), c.words);
    EXPECT_EQ(typing->currentWordPrefix(), c.prefix);
    ASSERT_FALSE(delegate.updates.empty());
    std::string joined;
    for (const auto& word : c.words) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    EXPECT_EQ(delegate.updates.back().context, joined);
    EXPECT_EQ(delegate.updates.back().prefix, c.prefix);
    EXPECT_EQ(delegate.updates.back().fullBuffer, typing->slidingBuffer());
}

INSTANTIATE_TEST_SUITE_P(
    TypingContext, TypingWordsTest,
    ::testing::Values(
        WordsCase{"TwoWordsOldestFirst", "alpha beta ", {"alpha", "beta"}, ""},
        WordsCase{"SevenWordsKeepTheLastFive",
                  "one two three four five six seven ",
                  {"three", "four", "five", "six", "seven"},
                  ""},
        WordsCase{"PunctuationKeepsOlderWords", commaSeparatedWords(6), numberedWords(1, 6), ""},
        WordsCase{"SpaceAfterPunctuationWordsDropsOnlyOne", commaSeparatedWords(6) + "w7 ",
                  numberedWords(2, 7), ""},
        WordsCase{"PunctuationWordsStayBounded", commaSeparatedWords(30), numberedWords(11, 30), ""},
        WordsCase{"StraightApostropheStaysInTheWord", "don't ", {"don't"}, ""},
        WordsCase{"TypographicApostropheEndsTheWord", "don\u2019t ", {"don", "t"}, ""},
        WordsCase{"AccentedLettersBuildWords", "café crème ", {"café", "crème"}, ""},
        WordsCase{"DeleteAfterSpaceBringsTheWordBack", "alpha beta ⌫", {"alpha"}, "beta"},
        WordsCase{"FurtherDeletesShortenIt", "alpha beta ⌫⌫⌫", {"alpha"}, "be"},
        WordsCase{"DeleteWithNothingTypedReports", "⌫", {}, ""},
        WordsCase{"SymbolsNeitherEndNorJoinWords", "a+b ", {"ab"}, ""},
        WordsCase{"WordBeingTyped", "alpha bet", {"alpha"}, "bet"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The hand-over to the tap queue ---

// A key's keystroke is in the tap queue's list by the time the key reaches
// the application: a task queued from then on (a clear, say) comes after it.
TEST_F(EventTapRig, KeystrokeIsHandedOverBeforeItsKeyReachesTheApplication)
{
    startTap();
    std::vector<std::string> bufferAtDelivery;
    // Behind the manager's tap: it sees each key just before the field does.
    const auto lastTap = desktop.eventTaps().createTap(
        EventTap::Placement::tailAppend, EventTap::Options::listenOnly, eventMaskBit(KeyEventType::keyDown),
        [&](const KeyEvent& event) -> std::optional<KeyEvent> {
            typing->processingQueue().sync([] {});
            bufferAtDelivery.push_back(typing->slidingBuffer());
            return event;
        });
    ASSERT_NE(lastTap, nullptr);
    type("abc");
    settle();
    EXPECT_EQ(bufferAtDelivery, (Words{"a", "ab", "abc"}));
    EXPECT_EQ(typing->slidingBuffer(), "abc");
    EXPECT_EQ(field.value(), "abc");
}

// Keystrokes and clears handed over while the tap queue is busy are worked
// through in the order they came: what was typed before a clear is gone, what
// was typed after it stays.
TEST_F(EventTapRig, TypingWorkHandedOverWhileTheQueueIsBusyKeepsItsOrder)
{
    startTap();
    std::mutex holdMutex;
    std::condition_variable released;
    bool holding = true;
    typing->processingQueue().async([&] {
        std::unique_lock lock(holdMutex);
        released.wait(lock, [&] { return !holding; });
    });
    type("old words ");
    typing->clearContext(std::nullopt, false);
    type("new ones");
    {
        std::lock_guard lock(holdMutex);
        holding = false;
    }
    released.notify_all();
    settle();
    EXPECT_EQ(typing->recentWords(), Words{"new"});
    EXPECT_EQ(typing->currentWordPrefix(), "ones");
    EXPECT_EQ(typing->slidingBuffer(), "new ones");
    EXPECT_EQ(field.value(), "old words new ones");
}

// Keys at a person's pace reach the tap queue, awake or asleep after a pause,
// and a task queued after a key sees it.
TEST_F(EventTapRig, KeysAtAPersonsPaceReachTheTapQueueBeforeAnyLaterTask)
{
    startTap();
    std::string typed;
    const auto typeAndCheck = [&](const char* key) {
        type(key);
        typed += key;
        std::string seen;
        typing->processingQueue().sync([&] { seen = typing->slidingBuffer(); });
        EXPECT_EQ(seen, typed) << "a task after the key " << key;
    };
    for (const char* key : {"a", "b", " ", "c"}) {
        typeAndCheck(key);
        std::this_thread::sleep_for(TypingContext::typingPollInterval * 3);
    }
    type("d");
    typed += "d";
    EXPECT_TRUE(waitFor([&] { return typing->slidingBuffer() == typed; })) << "taken with no task after it";

    std::this_thread::sleep_for(TypingContext::typingPollInterval *
                                (TypingContext::typingPollsBeforeSleep + 20));
    typeAndCheck("e");
    type("f");
    typed += "f";
    EXPECT_TRUE(waitFor([&] { return typing->slidingBuffer() == typed; })) << "the sleeping queue was woken";
}

// --- The sliding buffer ---

TEST_F(EventTapRig, SlidingBufferKeepsTheLast500Characters)
{
    startTap();
    type("x" + std::string(500, 'a'));
    settle();
    EXPECT_EQ(typing->slidingBuffer(), std::string(500, 'a'));

    // A Return is one character, a line feed.
    typing->setSlidingBuffer(std::string(499, 'a'));
    sendKey(KeyCode::returnKey, u"");
    settle();
    EXPECT_EQ(typing->slidingBuffer(), std::string(499, 'a') + "\n");
    type("é");
    settle();
    EXPECT_EQ(typing->slidingBuffer(), std::string(498, 'a') + "\né");
}

// The context's updates reach a delegate that follows them; one that does
// not costs each key no task on the main thread.
TEST_F(EventTapRig, TypingHopsToTheMainThreadOnlyForADelegateThatFollowsTheContext)
{
    startTap();
    for (const bool follows : {true, false}) {
        delegate.follows = follows;
        manager->hops().setDelegate(&delegate);
        delegate.updates.clear();
        type("ab");  // the first keys also arm the session timer
        settle();
        type("cd e");
        typing->processingQueue().sync([] {});
        EXPECT_EQ(loop.runUntilIdle() > 0, follows);
        settle();
        EXPECT_EQ(delegate.updates.size(), follows ? 6u : 0u);
        EXPECT_EQ(typing->slidingBuffer(), follows ? "abcd e" : "abcd eabcd e");
    }
}

TEST_F(EventTapRig, SessionTimerEmptiesOnlyTheSlidingBuffer)
{
    startTap();
    type("alpha be");
    settle();
    loop.advance(4.9);
    settle();
    EXPECT_EQ(typing->slidingBuffer(), "alpha be");

    // A key that types nothing reports nothing but starts the 5 s again.
    delegate.updates.clear();
    sendKey(122, u"");
    settle();
    EXPECT_THAT(delegate.updates, IsEmpty());
    loop.advance(4.9);
    settle();
    EXPECT_EQ(typing->slidingBuffer(), "alpha be");

    loop.advance(0.2);
    settle();
    EXPECT_EQ(typing->slidingBuffer(), "");
    EXPECT_EQ(typing->recentWords(), Words{"alpha"});
    EXPECT_EQ(typing->currentWordPrefix(), "be");

    // Typing that goes on for longer than 5 s keeps its buffer until 5 s after its last key.
    for (const char* letters : {"ga", "mm", "a "}) {
        type(letters);
        settle();
        loop.advance(2.0);
        settle();
    }
    EXPECT_EQ(typing->slidingBuffer(), "gamma ");
    loop.advance(3.1);
    settle();
    EXPECT_EQ(typing->slidingBuffer(), "");

    // After the context is cleared, the next typing has its 5 s again.
    type("delta");
    settle();
    typing->clearContext(std::nullopt, false);
    settle();
    type("ep");
    settle();
    EXPECT_EQ(typing->slidingBuffer(), "ep");
    loop.advance(5.1);
    settle();
    EXPECT_EQ(typing->slidingBuffer(), "");
}

// --- Line ends ---

struct LineEndCase {
    const char* name;
    bool inTerminal;
    const char* key;
    bool clearsPassiveBuffer;
};

void PrintTo(const LineEndCase& c, std::ostream* out)
{
    *out << c.name;
}

class LineEndTest : public EventTapRig, public ::testing::WithParamInterface<LineEndCase> {
protected:
    // Holds the tap queue until release(), so that what the keys queue is
    // processed in a known order relative to the capture router.
    void holdQueue()
    {
        typing->processingQueue().async([this] {
            std::unique_lock lock(holdMutex_);
            holdReleased_.wait(lock, [this] { return released_; });
        });
    }
    void release()
    {
        {
            std::lock_guard lock(holdMutex_);
            released_ = true;
        }
        holdReleased_.notify_all();
    }

private:
    std::mutex holdMutex_;
    std::condition_variable holdReleased_;
    bool released_ = false;
};

TEST_P(LineEndTest, LineEndForgetsTheContext)
{
    const LineEndCase& c = GetParam();
    startTap();
    if (c.inTerminal) {
        terminal.activate();
        loop.runUntilIdle();
    }
    type("alpha be");
    settle();
    ASSERT_EQ(typing->recentWords(), Words{"alpha"});
    clearRecords();

    // The line ends, then a trigger starts a capture transition before the
    // tap queue gets to the line end: clearing the passive buffer also ends
    // that transition, which shows whether the line end cleared it.
    holdQueue();
    press(c.key);
    type("//note ");
    ASSERT_TRUE(router->triggerTransition().isCaptureTransitionThreadSafe());
    release();
    for (int round = 0; round < 3; ++round) {
        typing->processingQueue().sync([] {});
    }
    EXPECT_EQ(router->triggerTransition().isCaptureTransitionThreadSafe(), !c.clearsPassiveBuffer);

    settle();
    EXPECT_THAT(typing->recentWords(), IsEmpty());
    EXPECT_EQ(typing->currentWordPrefix(), "");
    EXPECT_EQ(typing->slidingBuffer(), "");
    EXPECT_THAT(delegate.calls, Contains("clear"));
}

// A keystroke is worked through as typed in the application that was in
// front when it was typed, even when another has come in front (twice) by the
// time the tap queue gets to it: a Return typed in the terminal ends a command
// line there, which leaves the capture router's trigger alone.
TEST_F(LineEndTest, KeystrokeKeepsTheApplicationItWasTypedIn)
{
    startTap();
    terminal.activate();
    loop.runUntilIdle();
    holdQueue();
    type("ls");
    press("return");
    editor.activate();
    loop.runUntilIdle();
    type("a");
    terminal.activate();
    loop.runUntilIdle();
    type("b");
    editor.activate();
    loop.runUntilIdle();
    type("//note ");
    ASSERT_TRUE(router->triggerTransition().isCaptureTransitionThreadSafe());
    release();
    for (int round = 0; round < 3; ++round) {
        typing->processingQueue().sync([] {});
    }
    EXPECT_TRUE(router->triggerTransition().isCaptureTransitionThreadSafe());
}

INSTANTIATE_TEST_SUITE_P(TypingContext, LineEndTest,
                         ::testing::Values(LineEndCase{"ReturnInEditor", false, "return", true},
                                           LineEndCase{"TabInEditor", false, "tab", true},
                                           LineEndCase{"ReturnInTerminal", true, "return", false},
                                           LineEndCase{"TabInTerminal", true, "tab", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The privacy firewall ---

TEST_F(EventTapRig, CredentialInTheBufferEmptiesTheContext)
{
    startTap();
    Log::Capture log;
    type("my key AKIAABCDEFGHIJKLMNOP");
    settle();
    EXPECT_TRUE(
        log.contains("🛡️ Privacy Firewall: Redacting sensitive credential from context buffer!"));
    EXPECT_THAT(typing->recentWords(), IsEmpty());
    EXPECT_EQ(typing->currentWordPrefix(), "");
    EXPECT_EQ(typing->slidingBuffer(), "");
    EXPECT_EQ(delegate.calls.back(), "clear");
    for (const auto& update : delegate.updates) {
        EXPECT_EQ(update.fullBuffer.find("AKIAABCDEFGHIJKLMNOP"), std::string::npos);
    }
}

}  // namespace
}  // namespace qm::test
