// The engine in a headless GNOME Shell on Wayland, typed into through the
// compositor as a person types, with a GTK 3 entry as the other application.
// The key handler is a stand-in for the dispatcher that knows one trigger,
// "//note" and Space, and takes the line after it up to Return.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <time.h>

#include "base/Text.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/linux/ibus/IBusKeyboardEngine.h"
#include "platform/linux/ibus/IBusTestDesktop.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/ScopedEnvironment.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::GtkImEntryApp;
using test::HeadlessGnomeShell;
using test::onEngine;
using SteadyClock = std::chrono::steady_clock;

// The dispatcher's stand-in. Runs on the engine's thread; the test reads what
// it recorded under its lock once the field showed the state it waits for.
class NoteTrigger {
public:
    // Must be called before the first key reaches operator(), which dereferences engine_ whenever
    // a Space arrives or a capture is under way.
    void attach(IBusKeyboardEngine* engine) { engine_ = engine; }

    // Returning true keeps the key from the field and false passes it on. Every event is counted,
    // key-ups included, and the thread's CPU time is stamped before anything else is checked.
    bool operator()(const KeyEvent& event)
    {
        timespec cpu{};
        // CLOCK_THREAD_CPUTIME_ID gives the engine thread's cumulative CPU time. The latency test
        // divides the difference between two snapshots by the keys counted between them.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        std::lock_guard lock(mutex_);
        ++keys_;
        lastCpu_ = std::chrono::seconds(cpu.tv_sec) + std::chrono::nanoseconds(cpu.tv_nsec);
        // Key-ups are counted but always passed on, so the field receives the key-ups of keys this
        // handler swallowed.
        if (event.type() != KeyEventType::keyDown) {
            return false;
        }
        // Once capturing, every key-down is swallowed until Return or Escape ends the capture.
        if (capturing_) {
            capture(event);
            return true;
        }
        // The trigger is Space with the engine's typed text ending in "//note". In a password
        // field the handler is never called, so no capture can start there.
        if (event.keyCode() == KeyCode::space && engine_->typedText().ends_with(u"//note")) {
            spaceSeen_ = SteadyClock::now();
            // Snapshot of the field at the Space, taken before the removal changes it.
            // ReadsACaretInTheMiddleAfterAnAccent checks its caret.
            fieldAtSpace_ = engine_->surroundingText();
            removal_ = engine_->deleteBeforeCaret(u"//note");
            capturing_ = true;
            line_.clear();
            // The popup opens with an empty line and the cursor mark. capture() redraws it after
            // each key with the line so far.
            engine_->showPopup({u"note ▸ ▁", {u"Inbox", u"Groceries"}, 0, {}, {}});
            return true;
        }
        return false;
    }

    // A copy taken under the lock, so the test thread reads values that belong to one moment of
    // the engine thread.
    struct Record {
        int keys = 0;
        std::chrono::nanoseconds cpu{};
        std::vector<std::u16string> notes;
        std::optional<IBusKeyboardEngine::Removal> removal;
        SteadyClock::time_point spaceSeen;
        std::optional<IBusSurroundingText> fieldAtSpace;
    };

    Record record() const
    {
        std::lock_guard lock(mutex_);
        return {keys_, lastCpu_, notes_, removal_, spaceSeen_, fieldAtSpace_};
    }

    // Clears a removal recorded by an earlier test, so a later check sees only the removal made
    // after the reset.
    void resetRemoval()
    {
        std::lock_guard lock(mutex_);
        removal_.reset();
    }

private:
    // Return stores the line and ends the capture; Escape ends it and keeps nothing. Delete drops
    // the last UTF-16 unit, and text whose first unit is below 0x20 (a control character) is
    // ignored.
    void capture(const KeyEvent& event)
    {
        if (event.keyCode() == KeyCode::returnKey) {
            notes_.push_back(line_);
            capturing_ = false;
            engine_->hidePopup();
            return;
        }
        if (event.keyCode() == KeyCode::escape) {
            capturing_ = false;
            engine_->hidePopup();
            return;
        }
        if (event.keyCode() == KeyCode::deleteKey) {
            if (!line_.empty()) {
                line_.pop_back();
            }
        } else if (!event.unicodeString().empty() && event.unicodeString().front() >= 0x20) {
            line_ += event.unicodeString();
        }
        engine_->showPopup({u"note ▸ " + line_ + u"▁", {u"Inbox", u"Groceries"}, 0, {}, {}});
    }

    IBusKeyboardEngine* engine_ = nullptr;
    // mutable so that the const record() can lock it.
    mutable std::mutex mutex_;
    int keys_ = 0;
    std::chrono::nanoseconds lastCpu_{};
    bool capturing_ = false;
    std::u16string line_;
    std::vector<std::u16string> notes_;
    std::optional<IBusKeyboardEngine::Removal> removal_;
    SteadyClock::time_point spaceSeen_;
    std::optional<IBusSurroundingText> fieldAtSpace_;
};

// Shares one desktop, handler and engine across the suite, as the desktop takes seconds to start.
// Without gnome-shell these stay null and SetUp skips each test.
class IBusKeyboardEngineDesktopTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!HeadlessGnomeShell::installed()) {
            return;
        }
        desktop_ = std::make_unique<test::IBusTestDesktop>();
        shell_ = &desktop_->shell();
        trigger_ = std::make_unique<NoteTrigger>();
        // The handler reaches trigger_ through the static member, so the lambda captures nothing.
        // The engine is attached to it just after.
        engine_ =
            std::make_unique<IBusKeyboardEngine>([](const KeyEvent& event) { return (*trigger_)(event); });
        trigger_->attach(engine_.get());
        ASSERT_TRUE(engine_->waitUntilRegistered(30s)) << "the engine did not get its bus name";
        desktop_->useOurLayout();
    }

    static void TearDownTestSuite()
    {
        // The engine goes first, as its handler calls into trigger_. The desktop goes last.
        engine_.reset();
        trigger_.reset();
        shell_ = nullptr;
        desktop_.reset();
    }

    void SetUp() override
    {
        if (!HeadlessGnomeShell::installed()) {
            GTEST_SKIP() << "gnome-shell is not installed (scripts/setup installs it)";
        }
        ASSERT_TRUE(shell_ && engine_);
    }

    // The default text u"" expects an empty readable field; std::nullopt expects a field that
    // gives no text, as for a terminal or a password.
    static IBusCaretRectangle waitForTheEngine(IBusContentPurpose purpose = IBusContentPurpose::freeForm,
                                               const std::optional<std::u16string>& text = u"")
    {
        return desktop_->waitForTheEngine(*engine_, purpose, text);
    }

    static void typeSeen(GtkImEntryApp& entry, std::u32string_view text, const std::string& afterCaret = {})
    {
        desktop_->typeSeen(entry, text, afterCaret);
    }

    static inline std::unique_ptr<test::IBusTestDesktop> desktop_;
    static inline HeadlessGnomeShell* shell_ = nullptr;
    static inline std::unique_ptr<NoteTrigger> trigger_;
    static inline std::unique_ptr<IBusKeyboardEngine> engine_;
};

TEST_F(IBusKeyboardEngineDesktopTest, TakesTheTriggerOutAndShowsTheLineBelowTheCaret)
{
    GtkImEntryApp entry;
    waitForTheEngine();
    typeSeen(entry, U"héllo //note");
    ASSERT_EQ(entry.text(), "héllo //note") << shell_->log();
    const IBusCaretRectangle caret = waitForTheEngine(IBusContentPurpose::freeForm, u"héllo //note");
    const auto folder = std::filesystem::path(QM_SCREENSHOT_FOLDER);
    std::filesystem::create_directories(folder);
    // The region starts 40 px left of the caret, clamped at 0, and 2 px below its bottom, so the
    // popup drawn under the caret falls inside the 320×90 shot.
    const int x = std::max(0, caret.x - 40);
    const int y = caret.y + caret.height + 2;
    const auto before = shell_->screenshot(x, y, 320, 90, folder / "ibus-before.png");

    shell_->tapKeysym(' ');
    EXPECT_EQ(entry.waitForText("héllo "), "héllo ");
    EXPECT_EQ(trigger_->record().removal, IBusKeyboardEngine::Removal::deleted);
    shell_->type(U"buy milk");
    // The popup is drawn by the shell just below the caret.
    bool shown = false;
    // Retakes the shot for up to 10 s until it differs from the one taken before the Space. The
    // popup's appearing is judged by pixels alone.
    for (const auto deadline = SteadyClock::now() + 10s; !shown && SteadyClock::now() < deadline;) {
        shown = shell_->screenshot(x, y, 320, 90, folder / "ibus-popup.png") != before;
    }
    EXPECT_TRUE(shown) << "nothing was drawn below the caret";
    shell_->type(U"\n");
    bool hidden = false;
    // The popup counts as hidden once the region again matches the shot from before the trigger.
    for (const auto deadline = SteadyClock::now() + 10s; !hidden && SteadyClock::now() < deadline;) {
        hidden = shell_->screenshot(x, y, 320, 90, folder / "ibus-after.png") == before;
    }
    EXPECT_TRUE(hidden) << "the popup stayed after Return";
    const auto record = trigger_->record();
    ASSERT_FALSE(record.notes.empty());
    EXPECT_EQ(record.notes.back(), u"buy milk");
    // Neither the Space nor the line nor Return reached the field.
    EXPECT_EQ(entry.text(300ms), "héllo ");
}

// The shell counts the caret in bytes: after "héllo //note" in the middle of
// "héllo wörld" that is byte 13, which is also a character position (after
// the w) in the other reading.
TEST_F(IBusKeyboardEngineDesktopTest, ReadsACaretInTheMiddleAfterAnAccent)
{
    // Opens the field with the caret at character 6, just after "héllo ".
    GtkImEntryApp entry(GtkImEntryApp::Purpose::normal, "héllo wörld", 6);
    waitForTheEngine(IBusContentPurpose::freeForm, u"héllo wörld");
    typeSeen(entry, U"//note", "wörld");
    ASSERT_EQ(entry.text(), "héllo //notewörld");
    // The field's report reaches the engine through the shell after the key.
    const auto deadline = SteadyClock::now() + 10s;
    // Polls on the engine's thread until the engine has the field's report after the last key.
    // Otherwise the Space could be handled with an older field.
    while (SteadyClock::now() < deadline && onEngine(*engine_, [] {
               const auto field = engine_->surroundingText();
               return !field || field->text != u"héllo //notewörld";
           })) {
        std::this_thread::sleep_for(10ms);
    }
    shell_->tapKeysym(' ');
    EXPECT_EQ(entry.waitForText("héllo wörld"), "héllo wörld");
    shell_->type(U"\n");
    const auto field = trigger_->record().fieldAtSpace;
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text, u"héllo //notewörld");
    // "héllo //note" is 12 UTF-16 units, one for the é, while the shell's byte count is 13. So 12
    // shows the engine converted the caret.
    EXPECT_EQ(field->caret, 12u);
    EXPECT_EQ(entry.text(300ms), "héllo wörld");
}

TEST_F(IBusKeyboardEngineDesktopTest, PassesEveryKeyOfAPasswordFieldUnseen)
{
    GtkImEntryApp entry(GtkImEntryApp::Purpose::password);
    waitForTheEngine(IBusContentPurpose::password, std::nullopt);
    // The count before typing; if it is unchanged afterwards, no key of the password field reached
    // the handler.
    const int keysBefore = trigger_->record().keys;
    typeSeen(entry, U"s3cret//note ");
    EXPECT_EQ(entry.text(), "s3cret//note ");
    EXPECT_EQ(trigger_->record().keys, keysBefore) << "the handler saw a password's keys";
    // The engine keeps neither the field's text nor the keys typed into a secret field.
    EXPECT_FALSE(onEngine(*engine_, [] { return engine_->surroundingText().has_value(); }));
    EXPECT_TRUE(onEngine(*engine_, [] { return engine_->typedText().empty(); }));
}

TEST_F(IBusKeyboardEngineDesktopTest, TakesTheTriggerOutOfATerminalWithBackSpaces)
{
    GtkImEntryApp entry(GtkImEntryApp::Purpose::terminal);
    waitForTheEngine(IBusContentPurpose::terminal, std::nullopt);
    // Without this, a removal left from an earlier test could stand in for the one checked below.
    trigger_->resetRemoval();
    typeSeen(entry, U"ls //note");
    ASSERT_EQ(entry.text(), "ls //note");
    shell_->tapKeysym(' ');
    EXPECT_EQ(entry.waitForText("ls "), "ls ");
    EXPECT_EQ(trigger_->record().removal, IBusKeyboardEngine::Removal::backspaced);
    // The x is captured into the note and Return ends the capture, so neither reaches the
    // terminal.
    shell_->type(U"x\n");
    EXPECT_EQ(entry.text(300ms), "ls ");
}

// When its X server starts for an X client, GNOME Shell starts the input
// method daemon again in place of the first. The engine answers for its
// component to the new one, and the next window's trigger goes as before.
// The desktop names the daemon by its address file alone (no IBUS_ADDRESS).
TEST(IBusKeyboardEngineDaemonTest, AnswersToTheDaemonStartedInPlaceOfTheFirst)
{
    if (!HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "gnome-shell is not installed (scripts/setup installs it)";
    }
    test::IBusTestDesktop desktop;
    // Unsets IBUS_ADDRESS for this test's scope, so the engine must find the daemon through its
    // address file.
    test::ScopedEnvironment address("IBUS_ADDRESS", std::nullopt);
    NoteTrigger trigger;
    IBusKeyboardEngine engine([&trigger](const KeyEvent& event) { return trigger(event); });
    trigger.attach(&engine);
    ASSERT_TRUE(engine.waitUntilRegistered(30s)) << "the engine did not get its bus name";
    desktop.useOurLayout();

    // The daemon is replaced before the window opens, so the trigger below goes through the new
    // daemon.
    desktop.replaceInputMethodDaemon();
    GtkImEntryApp entry;
    desktop.waitForTheEngine(engine);
    desktop.typeSeen(entry, U"ok //note");
    desktop.shell().tapKeysym(' ');
    EXPECT_EQ(entry.waitForText("ok "), "ok ");
    EXPECT_EQ(trigger.record().removal, IBusKeyboardEngine::Removal::deleted);
}

// Figures, not a pass mark: how long the field holds the trigger after the
// Space, and the engine thread's CPU per key.
TEST_F(IBusKeyboardEngineDesktopTest, SpaceToTriggerRemovedLatency)
{
    GtkImEntryApp entry;
    waitForTheEngine();
    std::vector<double> latencies;
    const auto start = trigger_->record();
    std::string expected;
    // Each round types the trigger, times Space until the field shows it gone, and captures "x" as
    // a note. It then types one "a", so expected tracks the field and grows by one character each
    // round.
    for (int i = 0; i < 40; ++i) {
        typeSeen(entry, U"//note");
        ASSERT_EQ(entry.text(), expected + "//note");
        const auto sent = SteadyClock::now();
        // Only the press is timed; the release follows once the removal is seen.
        shell_->pressKeysym(' ', true);
        ASSERT_EQ(entry.waitForText(expected), expected);
        latencies.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count());
        shell_->pressKeysym(' ', false);
        shell_->type(U"x\n");
        expected += "a";
        shell_->type(U"a");
        ASSERT_EQ(entry.waitForText(expected), expected);
    }
    const auto end = trigger_->record();
    std::sort(latencies.begin(), latencies.end());
    // With 40 samples, p50 is index 20, and p99 is index min(39, 40·99/100 = 39), which is the
    // maximum.
    const double p50 = latencies[latencies.size() / 2];
    const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    const double cpuPerKey = std::chrono::duration<double, std::micro>(end.cpu - start.cpu).count() /
                             std::max(1, end.keys - start.keys);
    double load[3] = {};
    // On a parse failure the first figure becomes -1; if the file does not open, all three stay 0.
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) {
            load[0] = -1;
        }
        std::fclose(file);
    }
    std::printf("Space to trigger removed over %zu triggers: p50 %.1f ms, p99 %.1f ms, max %.1f ms; "
                "engine thread CPU %.1f us per key over %d key events; load average %.2f %.2f %.2f\n",
                latencies.size(), p50, p99, latencies.back(), cpuPerKey, end.keys - start.keys, load[0],
                load[1], load[2]);
    RecordProperty("p50_ms", std::to_string(p50));
    RecordProperty("p99_ms", std::to_string(p99));
    // One note per round, as each "x\n" ends a capture with a stored line.
    EXPECT_EQ(end.notes.size() - start.notes.size(), 40u);
}

}  // namespace
}  // namespace qm
