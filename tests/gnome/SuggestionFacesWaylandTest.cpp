// The real program's suggestions and AI prompt in a GNOME Wayland session of
// the test's own, as a person reaches them from a GTK entry of another
// process: the chips and the AI card are the input method's popup at the
// caret, a chip picked lands in the field exactly, the AI answer streamed
// from a provider on 127.0.0.1 lands there on Return, and nothing typed
// while the card is up reaches the field.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "support/FakeLocalModel.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/RunningQuillmarker.h"
#include "support/SlowerBuild.h"
#include "support/TempDir.h"
#include "support/WaylandProgramDesktop.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::GtkImEntryApp;
using test::HeadlessGnomeShell;
using State = test::ProgramStateProbe::State;

class Program : public test::RunningQuillmarker {
public:
    Program() : RunningQuillmarker({QM_EXECUTABLE}) {}
    bool stop()
    {
        terminate();
        const std::optional<int> status = waitForExit(30s * test::kSlowerBuild);
        readRest();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }
};

// Types `text` after `before`, each key held until the field shows it (the
// compositor lets go of Shift faster than any hand).
::testing::AssertionResult typeSeen(HeadlessGnomeShell& shell, GtkImEntryApp& entry, std::string before,
                                    std::u32string_view text)
{
    for (const char32_t c : text) {
        before += static_cast<char>(c);
        shell.pressKeysym(xkb_utf32_to_keysym(c), true);
        const std::string seen = entry.waitForText(before);
        shell.pressKeysym(xkb_utf32_to_keysym(c), false);
        if (seen != before) {
            return ::testing::AssertionFailure()
                   << "the field shows '" << seen << "', not '" << before << "'";
        }
    }
    return ::testing::AssertionSuccess();
}

// The keys of a role, pressed and let go as a person does.
void chord(HeadlessGnomeShell& shell, std::initializer_list<std::uint32_t> modifiers, std::uint32_t key)
{
    for (const std::uint32_t modifier : modifiers) {
        shell.pressKeysym(modifier, true);
    }
    shell.tapKeysym(key);
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) {
        shell.pressKeysym(*it, false);
    }
}

// The summon and AI prompt keys as the program has them by default, with
// GNOME's own bindings left as they are.
void summon(HeadlessGnomeShell& shell)
{
    chord(shell, {XKB_KEY_Super_L, XKB_KEY_Alt_L}, XKB_KEY_space);
}
void summonAIPrompt(HeadlessGnomeShell& shell)
{
    chord(shell, {XKB_KEY_Super_L, XKB_KEY_Alt_L, XKB_KEY_Shift_L}, XKB_KEY_space);
}

bool chipsShown(const State& state, const std::string& title)
{
    const auto& suggestions = state.at("suggestions");
    if (!suggestions.at("shown").get<bool>()) {
        return false;
    }
    for (const auto& shown : suggestions.at("titles")) {
        if (shown == title) {
            return true;
        }
    }
    return false;
}

// The AI card while it is open (the program tells its texts' lengths only).
const State* aiPrompt(const State& state)
{
    const auto& card = state.at("suggestions").at("card");
    return card.at("open").get<bool>() ? &card : nullptr;
}

TEST(SuggestionFacesWaylandTest, ChipsAndTheAICardAtTheCaretInsertExactlyAndHoldEveryKey)
{
    if (!HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "needs gnome-shell";
    }
    // A note the typed words find, and a local model server that answers.
    const test::TempDir notes;
    std::ofstream(notes.path() / "Groceries.md") << "milk eggs bread and butter";
    const std::string defaults =
        R"("knowledgeFolders": [")" + notes.path().string() + R"("], )" + test::FakeLocalModel::kDefaults;
    const test::FakeLocalModel model("Fixed, ", "this one.", 60s * test::kSlowerBuild);
    ASSERT_EQ(model.port(), test::FakeLocalModel::kPort)
        << "another process holds the local model server's port";

    test::WaylandProgramDesktop desktop("[('xkb', 'us')]", {}, defaults);
    HeadlessGnomeShell& shell = desktop.shell();
    Program program;
    ASSERT_TRUE(test::startedWithEngines(program, "[('ibus', 'quillmarker-us')]"));
    const auto shots = test::desktopScreenshotFolder();

    GtkImEntryApp entry;
    // The chips: the words of a note typed, then summoned; again while the
    // notes are still being indexed, as a person would summon again.
    std::string typed;
    bool shown = false;
    for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
        ASSERT_TRUE(typeSeen(shell, entry, typed, U"milk eggs bread ")) << program.describe();
        typed += "milk eggs bread ";
        summon(shell);
        shown = program.waitUntil([](const State& state) { return chipsShown(state, "Groceries"); }, 5s);
    }
    ASSERT_TRUE(shown) << program.describe();
    shell.screenshot(0, 0, 1280, 800, shots / "wayland-suggestion-chips.png");
    // Return picks the marked chip: the note's text lands at the caret, once.
    shell.tapKeysym(XKB_KEY_Return);
    const std::string picked = typed + "milk eggs bread and butter ";
    EXPECT_EQ(entry.waitForText(picked), picked) << program.describe();
    EXPECT_TRUE(
        program.waitUntil([](const State& state) { return !state.at("suggestions").at("shown"); }, 10s))
        << program.describe();

    // The AI card: what is typed goes to the prompt, never to the field.
    const std::string before = entry.text(300ms);
    summonAIPrompt(shell);
    ASSERT_TRUE(program.waitUntil([](const State& state) { return aiPrompt(state) != nullptr; }, 15s))
        << program.describe();
    shell.type(U"fix this");
    ASSERT_TRUE(program.waitUntil(
        [](const State& state) {
            const State* prompt = aiPrompt(state);
            return prompt != nullptr && prompt->at("promptCharacters") == std::string("fix this").size();
        },
        15s))
        << program.describe();
    shell.tapKeysym(XKB_KEY_Right);
    shell.tapKeysym(XKB_KEY_Return);
    ASSERT_TRUE(program.waitUntil(
        [](const State& state) {
            const State* prompt = aiPrompt(state);
            return prompt != nullptr && !prompt->at("generating").get<bool>() &&
                   prompt->at("answerCharacters") == std::string("Fixed, this one.").size();
        },
        30s))
        << program.describe();
    shell.screenshot(0, 0, 1280, 800, shots / "wayland-ai-card.png");
    // A key typed on the finished card goes nowhere either.
    shell.type(U"x");
    shell.tapKeysym(XKB_KEY_BackSpace);
    EXPECT_EQ(entry.text(500ms), before) << program.describe();

    // Return inserts the answer at the caret; the field has its keys back.
    shell.tapKeysym(XKB_KEY_Return);
    const std::string answered = before + "Fixed, this one.";
    EXPECT_EQ(entry.waitForText(answered), answered) << program.describe();
    EXPECT_TRUE(program.waitUntil([](const State& state) { return aiPrompt(state) == nullptr; }, 10s))
        << program.describe();
    EXPECT_TRUE(typeSeen(shell, entry, answered, U" ok")) << program.describe();
    EXPECT_TRUE(program.stop()) << program.describe();
}

}  // namespace
}  // namespace qm
