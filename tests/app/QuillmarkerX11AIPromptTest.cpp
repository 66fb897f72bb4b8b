// The real program's suggestions and AI prompt on X11, over a GTK entry of
// another process read through the accessibility bus, with a language model
// of the test's own on 127.0.0.1: chips summoned and picked, then an answer
// asked for, streamed into the card and inserted, while every key typed with
// the card up stays out of the field.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/QuillmarkerX11DesktopTest.h"
#include "support/FakeStreamServer.h"
#include "support/RunningQuillmarker.h"
#include "support/ShellCommand.h"
#include "support/SlowerBuild.h"
#include "support/TextFieldApp.h"

namespace qm {
namespace {

using test::command;
using test::ProgramStateProbe;
using test::RunningQuillmarker;

// The port the program asks the local model on.
constexpr int kLocalModelPort = 11434;

const ProgramStateProbe::State& suggestionsOf(const ProgramStateProbe::State& state)
{
    return state.at("suggestions");
}

bool chipsShown(const ProgramStateProbe::State& state)
{
    const auto& suggestions = suggestionsOf(state);
    return suggestions.at("shown") == true && suggestions.at("chips").get<int>() >= 1 &&
           suggestions.at("card").at("open") == false;
}

ProgramStateProbe::Condition cardWith(int promptCharacters)
{
    return [promptCharacters](const ProgramStateProbe::State& state) {
        const auto& suggestions = suggestionsOf(state);
        return suggestions.at("aiPrompt") == true && suggestions.at("card").at("open") == true &&
               suggestions.at("card").at("promptCharacters").get<int>() == promptCharacters;
    };
}

TEST_F(QuillmarkerX11DesktopTest, AnAIAnswerIsInsertedAndNoKeyTypedWhileTheCardShowsReachesTheField)
{
    test::FakeStreamServer model(kLocalModelPort, std::chrono::seconds(60) * test::kSlowerBuild);
    if (model.port() < 0) {
        GTEST_SKIP() << "another process kept port " << kLocalModelPort;
    }
    const std::string answer = "Dear team, the plan holds.";
    model.reply("/api/chat",
                test::FakeReply::stream(
                    {R"({"message":{"role":"assistant","content":"Dear team, "},"done":false})"
                     "\n",
                     R"({"message":{"role":"assistant","content":"the plan holds."},"done":false})"
                     "\n",
                     R"({"done":true})"
                     "\n"},
                    0.2, "application/x-ndjson"));
    model.reply("/api/tags", test::FakeReply::whole(200, R"({"models":[{"name":"llama3"}]})"));

    const std::filesystem::path notes = home / "Notes";
    std::filesystem::create_directories(notes);
    std::ofstream(notes / "Garden.md") << "Tomatoes need sunshine every morning.";
    std::ofstream(home / "config/com.quillmarker.app/defaults.json")
        << R"({"hasCompletedOnboarding": true, "hasSelectedShortcut": true, "aiProvider": "ollama",
               "knowledgeFolders": [")"
        << notes.string() << R"("]})";

    ASSERT_TRUE(accessibilityOn());
    test::TextFieldApp field(test::TextFieldApp::Toolkit::gtk);
    RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedBeside(program, "GTK text fixture"));

    // Chips for what was typed, summoned and the first picked: the note goes in.
    command("xdotool type --delay 40 'tomatoes need sunshine'");
    ASSERT_EQ(field.waitForText("entry", "tomatoes need sunshine"), "tomatoes need sunshine");
    command("xdotool key super+alt+space");
    ASSERT_TRUE(program.waitUntil(chipsShown)) << program.describe();
    command("xdotool key super+alt+1");
    ASSERT_TRUE(program.waitUntil([](const ProgramStateProbe::State& state) {
        return suggestionsOf(state).at("shown") == false;
    })) << program.describe();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (field.lastText("entry").find("every morning.") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        field.waitForText("entry", "", std::chrono::milliseconds(50));
    }
    const std::string picked = field.lastText("entry");
    ASSERT_NE(picked.find("Tomatoes need sunshine every morning."), std::string::npos) << picked;

    // The prompt: an instruction with a slip mended, and the arrows that pick
    // the action (they would move the field's caret).
    command("xdotool key super+alt+shift+space");
    ASSERT_TRUE(program.waitUntil(cardWith(0))) << program.describe();
    command("xdotool type --delay 40 'fix thiss'");
    ASSERT_TRUE(program.waitUntil(cardWith(9))) << program.describe();
    command("xdotool key --delay 40 BackSpace Left Left Right Home");
    ASSERT_TRUE(program.waitUntil(cardWith(8))) << program.describe();

    // Return asks; the answer streams in; the card keeps the keyboard after it.
    command("xdotool key Return");
    ASSERT_TRUE(program.waitUntil([&](const ProgramStateProbe::State& state) {
        const auto& card = suggestionsOf(state).at("card");
        return card.at("generating") == false &&
               card.at("answerCharacters").get<std::size_t>() == answer.size();
    })) << program.describe();
    command("xdotool type --delay 40 'z'");
    ASSERT_TRUE(program.waitUntil(cardWith(9))) << program.describe();
    ASSERT_EQ(model.requestCount(), 1u);
    EXPECT_NE(model.requests()[0].body.find("fix this"), std::string::npos) << model.requests()[0].body;

    // Return inserts exactly the answer at the caret, which no key moved.
    command("xdotool key Return");
    EXPECT_EQ(field.waitForText("entry", picked + answer), picked + answer) << program.describe();
    ASSERT_TRUE(program.waitUntil([](const ProgramStateProbe::State& state) {
        const auto& suggestions = suggestionsOf(state);
        return suggestions.at("shown") == false && suggestions.at("aiPrompt") == false &&
               suggestions.at("card").at("open") == false;
    })) << program.describe();

    // The keyboard is the field's again, and the next summon shows chips.
    command("xdotool type --delay 40 ' tomatoes need sunshine'");
    const std::string typed = picked + answer + " tomatoes need sunshine";
    ASSERT_EQ(field.waitForText("entry", typed), typed) << program.describe();
    command("xdotool key super+alt+space");
    EXPECT_TRUE(program.waitUntil(chipsShown)) << program.describe();
}

}  // namespace
}  // namespace qm
