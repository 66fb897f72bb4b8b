// The input method engine behind the keyboard seam and the focused field, in a
// headless GNOME Shell on Wayland, typed into through the compositor as a
// person types, with a GTK 3 entry as the other application.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "base/Text.h"
#include "capture/HostTriggerRemover.h"
#include "capture/PassiveTriggerWatch.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/TapLog.h"
#include "platform/linux/ibus/IBusFocusedField.h"
#include "platform/linux/ibus/IBusKeyboardSuite.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "support/StandInRecords.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::GtkImEntryApp;
using test::HeadlessGnomeShell;
using test::TapLog;

std::string describe(const std::string& tap, const KeyEvent& event)
{
    const std::string text = event.type() == KeyEventType::keyDown ? event.text() : std::string("key");
    return tap + " " + text + (event.type() == KeyEventType::keyDown ? "↓" : "↑");
}

constexpr EventMask keyDowns = eventMaskBit(KeyEventType::keyDown);
constexpr EventMask keyDownsAndUps = keyDowns | eventMaskBit(KeyEventType::keyUp);

// "héllo 👍 //note": the trigger at UTF-16 offset 9.
const std::string emojiLine = "h\u00e9llo \U0001F44D //note";
const std::string withoutTrigger = "h\u00e9llo \U0001F44D ";

class IBusKeyboardDesktopTest : public test::IBusKeyboardSuite<> {
protected:
    static void SetUpTestSuite()
    {
        IBusKeyboardSuite::SetUpTestSuite();
        if (keyboard_) {
            field_ = std::make_unique<IBusFocusedField>(keyboard_->engine());
        }
    }

    static void TearDownTestSuite()
    {
        field_.reset();
        IBusKeyboardSuite::TearDownTestSuite();
    }

    static HeadlessGnomeShell& shell() { return desktop_->shell(); }
    static IBusKeyboardEngine& engine() { return keyboard_->engine(); }

    static void postKey(std::uint16_t keyCode, std::u16string_view text = {})
    {
        for (const bool down : {true, false}) {
            KeyEvent event = KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, keyCode, down);
            event.setUnicodeString(text);
            keyboard_->post(event);
        }
    }

    static inline std::unique_ptr<IBusFocusedField> field_;
};

// The keys this process posts reach the field in the order posted and never
// go through the taps: in a terminal's field, which gives no text of its
// own, Delete keys come out as BackSpaces, text as text, and the arrows as
// the keys themselves.
TEST_F(IBusKeyboardDesktopTest, PostedKeysReachATerminalInOrderWithoutGoingThroughTheTaps)
{
    GtkImEntryApp entry(GtkImEntryApp::Purpose::terminal);
    desktop_->waitForTheEngine(engine(), IBusContentPurpose::terminal, std::nullopt);
    TapLog log;
    const auto tap =
        keyboard_->createTap(EventTap::Placement::tailAppend, EventTap::Options::defaultTap, keyDownsAndUps,
                             [&](const KeyEvent& event) -> std::optional<KeyEvent> {
                                 log.add(describe("T", event));
                                 return event;
                             });
    desktop_->typeSeen(entry, U"ls -la");
    // Each key typed, pressed and released.
    ASSERT_TRUE(log.waitForLines(12));
    for (int i = 0; i < 3; ++i) {
        postKey(KeyCode::deleteKey);
    }
    EXPECT_EQ(entry.waitForText("ls "), "ls ");
    // Text and keys reach the client by two roads (the input method's commit,
    // the compositor's key queue): each kept in order, one waited for here.
    postKey(KeyCode::a, u"x");
    EXPECT_EQ(entry.waitForText("ls x"), "ls x");
    postKey(KeyCode::leftArrow);
    postKey(KeyCode::deleteKey);
    EXPECT_EQ(entry.waitForText("lsx"), "lsx");
    postKey(KeyCode::a, u"é");
    EXPECT_EQ(entry.waitForText("lséx"), "lséx");
    ASSERT_TRUE(keyboard_->sync());
    EXPECT_EQ(log.lines().size(), 12u) << "a tap saw " << log.lines().back();
}

// Keys and text posted one after another, with no wait between them, land in
// the order posted, and none is lost: in an entry, whose text the engine has,
// the Deletes are deletions through the input method, on the road the text
// takes; in a terminal's field, which gives none, BackSpaces. Text waits
// until the client has told of the change each forwarded key (and the text
// before, which the client would replace by the next) made.
TEST_F(IBusKeyboardDesktopTest, PostedKeysAndTextLandInTheOrderPosted)
{
    struct Case {
        GtkImEntryApp::Purpose purpose;
        IBusContentPurpose seen;
        std::optional<std::u16string> engineText;
    };
    for (const Case& c :
         {Case{GtkImEntryApp::Purpose::normal, IBusContentPurpose::freeForm, u"ls -la"},
          Case{GtkImEntryApp::Purpose::terminal, IBusContentPurpose::terminal, std::nullopt}}) {
        SCOPED_TRACE(c.engineText ? "entry" : "terminal");
        GtkImEntryApp entry(c.purpose, "ls -la");
        desktop_->waitForTheEngine(engine(), c.seen, c.engineText);
        for (int i = 0; i < 3; ++i) {
            postKey(KeyCode::deleteKey);
        }
        postKey(KeyCode::a, u"x");
        postKey(KeyCode::a, u"y");
        postKey(KeyCode::leftArrow);
        postKey(KeyCode::a, u"é");
        EXPECT_EQ(entry.waitForText("ls xéy"), "ls xéy");
        ASSERT_TRUE(keyboard_->sync());
        EXPECT_EQ(entry.text(300ms), "ls xéy");
    }
}

// The field read in UTF-16 units (a character outside the BMP counts two),
// and what stands right before the caret taken out by the client's own
// deletion; a text elsewhere in the field is not there, and nothing changes.
TEST_F(IBusKeyboardDesktopTest, ReadsTheFieldInUtf16UnitsAndRemovesOnlyWhatStandsBeforeTheCaret)
{
    // The caret after "héllo 👍 " (8 characters, 9 UTF-16 units).
    GtkImEntryApp entry(GtkImEntryApp::Purpose::normal, "héllo 👍 wörld", 8);
    desktop_->waitForTheEngine(engine(), IBusContentPurpose::freeForm, u"héllo 👍 wörld");

    EXPECT_EQ(field_->textBeforeCaret(), std::optional<std::u16string>(u"héllo 👍 "));
    EXPECT_FALSE(field_->isSecret());
    const auto caret = field_->caretBounds();
    ASSERT_TRUE(caret);
    EXPECT_GT(caret->height(), 0);

    EXPECT_EQ(field_->removeBeforeCaret(u"wörld").outcome, FocusedField::Removal::notThere);
    EXPECT_EQ(field_->removeBeforeCaret(u"👍 ").outcome, FocusedField::Removal::removed);
    EXPECT_EQ(entry.waitForText("héllo wörld"), "héllo wörld");
    EXPECT_TRUE(field_->insertAtCaret(u"✓ "));
    EXPECT_EQ(entry.waitForText("héllo ✓ wörld"), "héllo ✓ wörld");
}

// A key the client never tells of (Return in a one-line entry changes
// nothing; in a text view it opens an empty line, whose empty text GNOME
// Shell never hands over) holds no insertion back once the client has been
// quiet for a while: the text lands at once, whole, where a refusal would
// leave it to typed keys waiting at the same gate.
TEST_F(IBusKeyboardDesktopTest, AnInsertionGoesAfterAKeyTheFieldNeverToldOf)
{
    for (const auto toolkit : {GtkImEntryApp::Toolkit::gtk3, GtkImEntryApp::Toolkit::gtk4}) {
        SCOPED_TRACE(toolkit == GtkImEntryApp::Toolkit::gtk3 ? "GTK 3" : "GTK 4");
        GtkImEntryApp entry(GtkImEntryApp::Purpose::normal, {}, -1, toolkit);
        desktop_->waitForTheEngine(engine());
        desktop_->typeSeen(entry, U"abc");
        TapLog log;
        const auto tap =
            keyboard_->createTap(EventTap::Placement::tailAppend, EventTap::Options::listenOnly,
                                 keyDownsAndUps, [&](const KeyEvent& event) -> std::optional<KeyEvent> {
                                     log.add(describe("T", event));
                                     return event;
                                 });
        shell().tapKeysym(XKB_KEY_Return);
        ASSERT_TRUE(log.waitForLines(2));
        ASSERT_TRUE(keyboard_->sync());
        EXPECT_TRUE(field_->insertAtCaret(u"xyz"));
        EXPECT_EQ(entry.waitForText("abcxyz"), "abcxyz");
    }
}

// Where the field gives no text (a terminal) or must not be read (a
// password), nothing of it is read, and a text the keys did not type there
// is unreadable: the road then takes Delete keys (none in a password field,
// whose keys it never sees).
TEST_F(IBusKeyboardDesktopTest, AFieldWithoutTextOrASecretOneIsUnreadable)
{
    struct Case {
        GtkImEntryApp::Purpose purpose;
        IBusContentPurpose seen;
        bool secure;
    };
    for (const Case& c : {Case{GtkImEntryApp::Purpose::terminal, IBusContentPurpose::terminal, false},
                          Case{GtkImEntryApp::Purpose::password, IBusContentPurpose::password, true}}) {
        GtkImEntryApp entry(c.purpose);
        desktop_->waitForTheEngine(engine(), c.seen, std::nullopt);
        EXPECT_EQ(field_->textBeforeCaret(), std::nullopt);
        EXPECT_EQ(field_->isSecret(), c.secure);
        EXPECT_EQ(field_->removeBeforeCaret(u"//note").outcome, FocusedField::Removal::unreadable);
        EXPECT_EQ(keyboard_->isSecureEventInputEnabled(), c.secure);
    }
}

// The capture road's removal over this desktop: out of a GTK entry by the
// client's own deletion, out of a terminal by the BackSpaces the engine
// forwards for the keys it passed there.
TEST_F(IBusKeyboardDesktopTest, TheRemoverTakesTheTriggerOutOfAnEntryAndOutOfATerminal)
{
    SimClock clock;
    SimMainLoop loop{clock};
    StandInDesktop standIn(loop);
    HostTriggerRemover remover(*field_, standIn.workspace(), *keyboard_);
    {
        GtkImEntryApp entry(GtkImEntryApp::Purpose::normal, emojiLine);
        desktop_->waitForTheEngine(engine(), IBusContentPurpose::freeForm, text::toUtf16(emojiLine));
        EXPECT_TRUE(remover.remove("//note", 6));
        EXPECT_EQ(entry.waitForText(withoutTrigger), withoutTrigger);
    }
    {
        GtkImEntryApp entry(GtkImEntryApp::Purpose::terminal);
        desktop_->waitForTheEngine(engine(), IBusContentPurpose::terminal, std::nullopt);
        desktop_->typeSeen(entry, U"ls //note");
        EXPECT_TRUE(remover.remove("//note", 6));
        EXPECT_EQ(entry.waitForText("ls "), "ls ");
    }
}

// The desktop may hand a window's field to the engine only after the first
// keys typed into it: the window types those itself. Each field the keys go
// to starts the trigger watch afresh from its own text before the caret, so
// that the window before never runs into it and a trigger begun before the
// engine had the field completes; a terminal's text is not read (its trigger
// goes by the BackSpaces the keys tell). The trigger begun that way is taken
// out whole, the slash the window typed itself too.
TEST_F(IBusKeyboardDesktopTest, EachNewFieldStartsTheTriggerWatchFromItsOwnTextBeforeTheCaret)
{
    SimClock clock;
    test::StandInRecords stage;
    const CaptureTargetRegistry registry = stage.standardTargets();
    PassiveTriggerWatch watch(clock, registry);
    keyboard_->setNewFieldObserver([&watch](std::u16string_view before) { watch.startField(before); });
    const auto tap =
        keyboard_->createTap(EventTap::Placement::tailAppend, EventTap::Options::listenOnly, keyDowns,
                             [&watch](const KeyEvent& event) -> std::optional<KeyEvent> {
                                 (void)watch.offerKey(event);
                                 return event;
                             });
    SimMainLoop loop{clock};
    StandInDesktop standIn(loop);
    HostTriggerRemover remover(*field_, standIn.workspace(), *keyboard_);

    struct Case {
        const char* what;
        std::u32string before;  // typed in the window before
        GtkImEntryApp::Purpose purpose;
        std::string text;  // in the new field from the start
        bool completes;    // "//note" then stands before its caret
    };
    const Case cases[] = {
        {"an empty field after a window that ended in a slash", U"ok /", GtkImEntryApp::Purpose::normal, "",
         false},
        {"a field whose window typed the first slash", U"ok", GtkImEntryApp::Purpose::normal, "/", true},
        {"a terminal after a window that ended in a slash", U"ok /", GtkImEntryApp::Purpose::terminal, "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            GtkImEntryApp before;
            desktop_->waitForTheEngine(engine());
            desktop_->typeSeen(before, c.before);
        }
        GtkImEntryApp entry(c.purpose, c.text);
        const bool terminal = c.purpose == GtkImEntryApp::Purpose::terminal;
        desktop_->waitForTheEngine(engine(),
                                   terminal ? IBusContentPurpose::terminal : IBusContentPurpose::freeForm,
                                   terminal ? std::nullopt : std::optional(text::toUtf16(c.text)));
        desktop_->typeSeen(entry, U"/note");
        EXPECT_EQ(watch.terminatorCanComplete(), c.completes);
        if (c.completes) {
            remover.remove("//note", 6);
            EXPECT_EQ(entry.waitForText(""), "");
        }
    }
    tap->invalidate();
    keyboard_->setNewFieldObserver({});
    ASSERT_TRUE(keyboard_->sync());
}

// The keyboard tells when the keys the engine is asked for pause: once a
// pause, never before the last key of its stretch plus the pause, and again
// after the next key. The pause is a second here, so that keys typed a few
// milliseconds apart on a busy machine make none between them.
TEST_F(IBusKeyboardDesktopTest, TellsEachPauseInTheKeysOnceAfterTheLastKeyOfItsStretch)
{
    constexpr auto pauseAfter = 1s;
    std::atomic<int> pauses{0};
    std::atomic<std::chrono::steady_clock::rep> toldAt{0};
    keyboard_->setTypingPauseListener(pauseAfter, [&] {
        toldAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
        ++pauses;
    });
    const auto awaitPauses = [&](int count) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (pauses.load() < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(keyboard_->sync());
        return pauses.load();
    };
    const auto lastToldAt = [&] {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(toldAt.load()));
    };

    GtkImEntryApp entry;
    desktop_->waitForTheEngine(engine());
    EXPECT_EQ(pauses.load(), 0) << "a pause told with no key typed";
    // The engine stamps a key once it has it, after the time taken here.
    shell().type(U"abcd");
    const auto stretchEnd = std::chrono::steady_clock::now();
    shell().type(U"e");
    EXPECT_EQ(entry.waitForText("abcde"), "abcde");
    ASSERT_EQ(awaitPauses(1), 1) << "a pause told more than once, or never";
    EXPECT_GE(lastToldAt(), stretchEnd + pauseAfter) << "told before the keys paused";

    const auto next = std::chrono::steady_clock::now();
    shell().type(U"f");
    EXPECT_EQ(entry.waitForText("abcdef"), "abcdef");
    // A second call for the first stretch would come before the pause after "f".
    EXPECT_EQ(awaitPauses(2), 2);
    EXPECT_GE(lastToldAt(), next + pauseAfter);

    keyboard_->setTypingPauseListener(0ms, {});
    ASSERT_TRUE(keyboard_->sync());
}

}  // namespace
}  // namespace qm
