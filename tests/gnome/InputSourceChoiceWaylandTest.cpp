// The real program in a headless GNOME Shell whose input sources hold one of
// the program's engines beside a layout it has no engine for: the shell's
// own engine set over the program's is answered, the layout the person
// switches to is theirs.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/ShellCommand.h"
#include "support/SlowerBuild.h"
#include "support/WaylandProgramDesktop.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::GtkImEntryApp;
using test::HeadlessGnomeShell;
using test::WaylandProgram;
using test::WaylandProgramDesktop;
using State = test::ProgramStateProbe::State;

namespace programState = test::programState;

// French with an engine of the program's, and French (alternative) without:
// the program's engine takes the first one's place only.
constexpr const char* kPersonsSources = "[('xkb', 'fr'), ('xkb', 'fr+oss')]";
constexpr const char* kSourcesWithEngine = "[('ibus', 'quillmarker-fr'), ('xkb', 'fr+oss')]";
// The engine the shell types a layout with, also when it sets one over ours.
constexpr const char* kShellsEngine = "xkb:us::eng";

std::string recentlyUsedSources()
{
    return test::command("gsettings get org.gnome.desktop.input-sources mru-sources");
}

// Super+Space, as the person switches to the source they used before: the
// shell then records `source` ("('xkb', 'fr+oss')") as the one they chose
// last.
::testing::AssertionResult personSwitchesTo(HeadlessGnomeShell& shell, const std::string& source)
{
    const std::string before = recentlyUsedSources();
    shell.pressKeysym(XKB_KEY_Super_L, true);
    shell.tapKeysym(XKB_KEY_space);
    shell.pressKeysym(XKB_KEY_Super_L, false);
    std::string recent = before;
    for (const auto until = std::chrono::steady_clock::now() + 20s * test::kSlowerBuild;
         recent == before && std::chrono::steady_clock::now() < until;) {
        recent = recentlyUsedSources();
    }
    if (recent.rfind("[" + source, 0) != 0) {
        return ::testing::AssertionFailure() << "the sources used last are " << recent;
    }
    return ::testing::AssertionSuccess();
}

// Whether the program has looked at the daemon's engine `engine` once it
// stayed, as it reports it.
test::ProgramStateProbe::Condition settledOn(const std::string& engine)
{
    return [engine](const State& state) {
        const State& method = state.at("inputMethod");
        return !method.is_null() && method.at("engine") == engine && method.at("settled") == true;
    };
}

// Whether the daemon gave the program's engine the field: keys typed before
// it did pass the engine by, as the daemon has none for the field yet.
bool engineHasTheField(const State& state)
{
    const State& method = state.at("inputMethod");
    return !method.is_null() && method.at("field") == true;
}

// "//note" then Space in the field opens a capture through the program's engine.
::testing::AssertionResult captureOpensIn(WaylandProgram& program, HeadlessGnomeShell& shell,
                                          GtkImEntryApp& entry, const std::string& before)
{
    if (auto typed = test::typeSeen(shell, entry, before, U"//note", ""); !typed) {
        return typed << "\n" << program.everything();
    }
    if (!program.waitUntil([](const State& now) { return now.at("capture").at("triggerTyped") == true; },
                           30s)) {
        return ::testing::AssertionFailure() << "the trigger was not seen\n" << program.everything();
    }
    shell.tapKeysym(XKB_KEY_space);
    if (!program.waitUntil(programState::captureOpen("note"), 30s)) {
        return ::testing::AssertionFailure() << "no capture opened\n" << program.everything();
    }
    if (const std::string text = entry.waitForText(before); text != before) {
        return ::testing::AssertionFailure() << "the field holds '" << text << "'\n" << program.everything();
    }
    shell.tapKeysym(XKB_KEY_Escape);
    if (!program.waitUntil(programState::noCapture, 30s)) {
        return ::testing::AssertionFailure() << "the capture did not end\n" << program.everything();
    }
    return ::testing::AssertionSuccess();
}

// The program started in the headless shell, with the person's sources
// and a field that has the keyboard, typing through the program's engine.
class InputSourceChoiceWaylandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HeadlessGnomeShell::installed()) {
            GTEST_SKIP() << "needs gnome-shell";
        }
        desktop.emplace(kPersonsSources, HeadlessGnomeShell::Options{});
        program.emplace(QM_EXECUTABLE);
        ASSERT_TRUE(test::startedWithEngines(*program, kSourcesWithEngine));
        entry.emplace();
        ASSERT_EQ(test::daemonEngineOnceItIs("quillmarker-fr"), "quillmarker-fr") << program->everything();
    }

    HeadlessGnomeShell& shell() { return desktop->shell(); }

    std::optional<WaylandProgramDesktop> desktop;
    std::optional<WaylandProgram> program;
    std::optional<GtkImEntryApp> entry;
};

// The shell sets its own engine over the program's (late at its start, at a
// login) while the program's source is the one the person used last: the
// program asks for its own again, and capture works, although a layout of
// theirs stands in the list too.
TEST_F(InputSourceChoiceWaylandTest, TheShellsEngineOverOursBesideALayoutIsAnswered)
{
    test::command(std::string("ibus engine ") + kShellsEngine + " 2>&1");
    ASSERT_EQ(test::daemonEngineOnceItIs("quillmarker-fr"), "quillmarker-fr") << program->everything();
    EXPECT_TRUE(captureOpensIn(*program, shell(), *entry, ""));
    EXPECT_TRUE(program->stop()) << program->everything();
}

// The person's current source is the program's engine after its start
// (the layout they used before, as the shell has it), so one switch takes
// them to their layout without an engine: it stays theirs, what they type
// goes to the field as typed, and switching back brings capture back.
TEST_F(InputSourceChoiceWaylandTest, ThePersonsSwitchToALayoutStays)
{
    ASSERT_TRUE(personSwitchesTo(shell(), "('xkb', 'fr+oss')")) << program->everything();
    ASSERT_EQ(test::daemonEngineOnceItIs(kShellsEngine), kShellsEngine) << program->everything();
    ASSERT_TRUE(program->waitUntil(settledOn(kShellsEngine), 30s)) << program->everything();
    const auto state = program->state();
    ASSERT_TRUE(state) << program->everything();
    EXPECT_TRUE(state->at("inputMethod").at("askedFor").is_null()) << *state;
    EXPECT_EQ(test::command("ibus engine 2>&1"), kShellsEngine) << program->everything();
    // Space reaches the field: no engine of the program's took the trigger.
    ASSERT_TRUE(test::typeSeen(shell(), *entry, "", U"//note ", "")) << program->everything();
    const auto typed = program->state();
    ASSERT_TRUE(typed) << program->everything();
    EXPECT_TRUE(programState::noCapture(*typed)) << *typed;

    ASSERT_TRUE(personSwitchesTo(shell(), "('ibus', 'quillmarker-fr')")) << program->everything();
    ASSERT_EQ(test::daemonEngineOnceItIs("quillmarker-fr"), "quillmarker-fr") << program->everything();
    ASSERT_TRUE(program->waitUntil(engineHasTheField, 30s)) << program->everything();
    EXPECT_TRUE(captureOpensIn(*program, shell(), *entry, "//note "));
    EXPECT_TRUE(program->stop()) << program->everything();
}

}  // namespace
}  // namespace qm
