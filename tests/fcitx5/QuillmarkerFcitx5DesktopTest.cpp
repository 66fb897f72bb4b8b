// The real program on the desktops whose input method is fcitx5, each of the
// test's own with the program's module loaded in fcitx5: a headless sway
// (wlroots) and a headless KWin (KDE Plasma), beside a GTK 3 entry of another
// process that a virtual keyboard types into as a person would.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fcitx5/Fcitx5DesktopFixture.h"
#include "support/FakeLocalModel.h"

namespace qm {
namespace {

using namespace fcitx5desktop;

TYPED_TEST_SUITE(QuillmarkerFcitx5DesktopTest, Desktops);

// The whole capture in the entries of GTK 3, GTK 4 and Qt 6 (through fcitx5's
// IBus frontend, as QT_IM_MODULE=ibus has it, and on KWin also through its
// text input, as KDE Plasma starts Qt applications). Where KWin draws
// fcitx5's panel at the caret the capture and its confirmation show there
// alone; elsewhere the line shows in the field until a key reaches it. The
// person typing on meets no preedit either way (GTK 3 tells its preedit).
TYPED_TEST(QuillmarkerFcitx5DesktopTest, CapturesALineFromAGtkOrQtEntry)
{
    const std::string greeting = DesktopTraits<TypeParam>::greeting;
    using Toolkit = GtkImEntryApp::Toolkit;
    std::vector<std::pair<Toolkit, std::string>> entries(toolkits.begin(), toolkits.end());
    if (DesktopTraits<TypeParam>::qtTextInput) {
        entries.emplace_back(Toolkit::qt6TextInput, "qt6-text-input");
    }
    for (const auto& [toolkit, name] : entries) {
        SCOPED_TRACE(name);
        const std::string line = "buy milk " + name;
        GtkImEntryApp entry(GtkImEntryApp::Purpose::normal, "", -1, toolkit);
        ASSERT_TRUE(TestFixture::keysGoThroughTheModule(entry, ""));
        TestFixture::desktop_->type(greeting + " //note");
        ASSERT_EQ(entry.waitForText(greeting + " //note"), greeting + " //note")
            << TestFixture::program_->describe();
        TestFixture::desktop_->tap("space");
        ASSERT_TRUE(TestFixture::program_->waitUntil(programState::captureOpen("note"), 30s))
            << TestFixture::program_->describe();
        // The trigger left the field, and its Space never reached it.
        EXPECT_EQ(entry.waitForText(greeting + " "), greeting + " ") << TestFixture::program_->describe();
        ASSERT_TRUE(TestFixture::typedIntoTheCapture(line));
        TestFixture::picture("capture-" + name);
        TestFixture::desktop_->tap("Return");
        ASSERT_TRUE(TestFixture::landed("] " + line + "\n"));
        EXPECT_TRUE(TestFixture::program_->waitUntil(programState::noCapture, 30s))
            << TestFixture::program_->describe();
        if (toolkit == Toolkit::qt6) {
            // On fcitx5's IBus frontend the confirmation shows in the field,
            // its emoji of two UTF-16 units and all before the caret Qt draws.
            EXPECT_EQ(entry.preeditBeforeCaret("Quick Capture.md"), "\U0001F50A Quick Capture.md");
        }
        TestFixture::picture("confirmation-" + name);
        // The line went into the capture alone, once.
        EXPECT_EQ(entry.text(300ms), greeting + " ");
        EXPECT_EQ(TestFixture::count(TestFixture::notes(), line), 1) << TestFixture::notes();
        // And the field has its keys back.
        TestFixture::desktop_->type("ok");
        EXPECT_EQ(entry.waitForText(greeting + " ok"), greeting + " ok") << TestFixture::program_->describe();
        if (toolkit == Toolkit::gtk3) {
            EXPECT_EQ(entry.preedit(300ms), "");
            if (DesktopTraits<TypeParam>::panelAtCaret) {
                const std::vector<std::string> shown = entry.preeditsShown();
                EXPECT_TRUE(std::ranges::all_of(shown, &std::string::empty))
                    << "the field showed the preedits '"
                    << std::accumulate(shown.begin(), shown.end(), std::string(),
                                       [](const std::string& all, const std::string& one) {
                                           return all.empty() ? one : all + "', '" + one;
                                       })
                    << "'";
            }
        }
    }
}

TYPED_TEST(QuillmarkerFcitx5DesktopTest, EscapeCancelsAndLeavesTheFieldAsItWas)
{
    GtkImEntryApp entry(GtkImEntryApp::Purpose::normal, "before ");
    ASSERT_TRUE(TestFixture::keysGoThroughTheModule(entry, "before "));
    TestFixture::desktop_->type("//note");
    ASSERT_EQ(entry.waitForText("before //note"), "before //note") << TestFixture::program_->describe();
    TestFixture::desktop_->tap("space");
    ASSERT_TRUE(TestFixture::program_->waitUntil(programState::captureOpen("note"), 30s))
        << TestFixture::program_->describe();
    TestFixture::desktop_->type("never saved");
    TestFixture::desktop_->tap("Escape");
    EXPECT_TRUE(TestFixture::program_->waitUntil(programState::noCapture, 30s))
        << TestFixture::program_->describe();
    EXPECT_EQ(entry.waitForText("before "), "before ");
    TestFixture::desktop_->type("x");
    EXPECT_EQ(entry.waitForText("before x"), "before x") << TestFixture::program_->describe();
    EXPECT_EQ(TestFixture::notes().find("never saved"), std::string::npos) << TestFixture::notes();
}

// Two entries open at once, the keyboard given to the second as it opens and
// back to the first as the desktop gives it: the module follows the field
// that has the keyboard, and a capture there takes its trigger from that
// field alone and leaves the other as it was.
TYPED_TEST(QuillmarkerFcitx5DesktopTest, TheModuleFollowsTheKeyboardFromWindowToWindow)
{
    GtkImEntryApp first(GtkImEntryApp::Purpose::normal, "one ");
    ASSERT_TRUE(TestFixture::keysGoThroughTheModule(first, "one "));
    std::optional<GtkImEntryApp> second;
    ASSERT_TRUE(TestFixture::throughTheProgramsWindow([&second] {
        second.emplace(GtkImEntryApp::Purpose::normal, "two ");
        return true;
    }));
    ASSERT_TRUE(TestFixture::keysGoThroughTheModule(*second, "two "));
    struct Turn {
        GtkImEntryApp& entry;
        std::string text;
        GtkImEntryApp& other;
        std::string otherText;
    };
    for (const Turn& turn : {Turn{*second, "two ", first, "one "}, Turn{first, "one ", *second, "two "}}) {
        SCOPED_TRACE(turn.text);
        if (&turn.entry == &first) {
            ASSERT_TRUE(TestFixture::throughTheProgramsWindow(
                [&first] { return TestFixture::desktop_->focus(first.pid()) && first.waitForFocus(); }));
            ASSERT_TRUE(TestFixture::keysGoThroughTheModule(first, "one "));
        }
        TestFixture::desktop_->type("//note");
        ASSERT_EQ(turn.entry.waitForText(turn.text + "//note"), turn.text + "//note");
        TestFixture::desktop_->tap("space");
        ASSERT_TRUE(TestFixture::program_->waitUntil(programState::captureOpen("note"), 30s))
            << TestFixture::program_->describe();
        EXPECT_EQ(turn.entry.waitForText(turn.text), turn.text) << TestFixture::program_->describe();
        const std::string line = "from " + turn.text.substr(0, turn.text.size() - 1);
        ASSERT_TRUE(TestFixture::typedIntoTheCapture(line));
        TestFixture::desktop_->tap("Return");
        ASSERT_TRUE(TestFixture::landed("] " + line + "\n"));
        EXPECT_TRUE(TestFixture::program_->waitUntil(programState::noCapture, 30s))
            << TestFixture::program_->describe();
        EXPECT_EQ(turn.entry.text(300ms), turn.text);
        EXPECT_EQ(turn.other.text(), turn.otherText);
    }
}

// A click in the field the capture was typed in moves the field's caret:
// the person left the capture there. It ends, its line kept in the recovery
// log, and the keys typed next are the field's, at the caret the click put.
TYPED_TEST(QuillmarkerFcitx5DesktopTest, AClickInTheFieldEndsTheCaptureAndKeepsItsLine)
{
    GtkImEntryApp entry(GtkImEntryApp::Purpose::normal, "hello ");
    ASSERT_TRUE(TestFixture::keysGoThroughTheModule(entry, "hello "));
    TestFixture::desktop_->type("//note");
    ASSERT_EQ(entry.waitForText("hello //note"), "hello //note");
    TestFixture::desktop_->tap("space");
    ASSERT_TRUE(TestFixture::program_->waitUntil(programState::captureOpen("note"), 30s))
        << TestFixture::program_->describe();
    ASSERT_EQ(entry.waitForText("hello "), "hello ") << TestFixture::program_->describe();
    ASSERT_TRUE(TestFixture::typedIntoTheCapture("kept"));

    entry.click(2);
    ASSERT_TRUE(TestFixture::program_->waitUntil(programState::noCapture, 30s))
        << TestFixture::program_->describe();
    EXPECT_NE(TestFixture::recoveryLog().find("kept"), std::string::npos) << TestFixture::recoveryLog();
    TestFixture::desktop_->type("xy");
    EXPECT_EQ(entry.waitForText("hexyllo "), "hexyllo ") << TestFixture::program_->describe();
    EXPECT_EQ(TestFixture::notes().find("kept"), std::string::npos) << TestFixture::notes();
}

// The chips at the caret (fcitx5's panel on KWin, the marked one as the
// field's preedit on sway): summoned after the words of a note, Return picks
// the marked one, which lands in the field exactly, once, after the space
// typed last: in the GTK field, which tells its text, and in the Qt one on
// fcitx5's IBus frontend, which tells none.
TYPED_TEST(QuillmarkerFcitx5DesktopTest, AChipSummonedAndPickedLandsInTheField)
{
    const auto chipsShown = [](const test::ProgramStateProbe::State& state) {
        const auto& suggestions = state.at("suggestions");
        if (!suggestions.at("shown").get<bool>()) {
            return false;
        }
        for (const auto& title : suggestions.at("titles")) {
            if (title == "Groceries") {
                return true;
            }
        }
        return false;
    };
    using Toolkit = GtkImEntryApp::Toolkit;
    for (const auto& [toolkit, name] : {std::pair{Toolkit::gtk3, "gtk3"}, std::pair{Toolkit::qt6, "qt6"}}) {
        SCOPED_TRACE(name);
        auto entry = std::make_optional<GtkImEntryApp>(GtkImEntryApp::Purpose::normal, "", -1, toolkit);
        ASSERT_TRUE(TestFixture::keysGoThroughTheModule(*entry, ""));
        // Summoned again while the notes are still being indexed, as a person would.
        std::string typed;
        bool shown = false;
        for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
            TestFixture::desktop_->type("milk eggs bread ");
            typed += "milk eggs bread ";
            ASSERT_EQ(entry->waitForText(typed), typed) << TestFixture::program_->describe();
            TestFixture::desktop_->chord("Super_L Alt_L space");
            shown = TestFixture::program_->waitUntil(chipsShown, 5s);
        }
        ASSERT_TRUE(shown) << TestFixture::program_->describe();
        TestFixture::picture(std::string("chips-") + name);
        TestFixture::desktop_->tap("Return");
        const std::string picked = typed + "milk eggs bread and butter ";
        EXPECT_EQ(entry->waitForText(picked), picked) << TestFixture::program_->describe();
        EXPECT_TRUE(TestFixture::program_->waitUntil(
            [](const test::ProgramStateProbe::State& state) { return !state.at("suggestions").at("shown"); },
            10s))
            << TestFixture::program_->describe();
        EXPECT_EQ(entry->text(300ms), picked);
        // The space the chip ended with stays in that field: the next field's
        // keys reach it as typed, none held back and given again out of turn.
        entry.reset();
        GtkImEntryApp next;
        ASSERT_TRUE(TestFixture::keysGoThroughTheModule(next, ""));
        TestFixture::desktop_->type("no, ok. ");
        EXPECT_EQ(next.waitForText("no, ok. "), "no, ok. ") << TestFixture::program_->describe();
    }
}

// Keys as fast as a hand types them and faster: the module decides each one
// without waiting for the program, and the trigger's removal waits in fcitx5
// for the field to show it, so it never overtakes the keys before it.
// Characters of more than one UTF-8 byte stand before the trigger (on sway
// one of two UTF-16 units too): the module counts characters.
TYPED_TEST(QuillmarkerFcitx5DesktopTest, KeysTypedBackToBackLandWhereTheyBelong)
{
    for (const int gap : {10, 0}) {
        SCOPED_TRACE("keys " + std::to_string(gap) + " ms apart");
        const std::string wide = DesktopTraits<TypeParam>::wide;
        const std::string line = "fast " + std::to_string(gap);
        GtkImEntryApp entry;
        ASSERT_TRUE(TestFixture::keysGoThroughTheModule(entry, ""));
        TestFixture::desktop_->type(wide + " //note " + line, std::chrono::milliseconds(gap));
        TestFixture::desktop_->tap("Return");
        ASSERT_TRUE(TestFixture::landed("] " + line + "\n"));
        EXPECT_EQ(entry.waitForText(wide + " "), wide + " ") << TestFixture::program_->describe();
        EXPECT_EQ(entry.text(300ms), wide + " ") << TestFixture::program_->describe();
        EXPECT_EQ(TestFixture::count(TestFixture::notes(), line), 1) << TestFixture::notes();
    }
}

// The AI card at the caret (fcitx5's panel on KWin, its prompt line as the
// field's preedit on sway): the prompt typed goes to the card, never to the
// field, the answer streams in from a local model server, and Return puts
// it into the field at the caret, once.
TYPED_TEST(QuillmarkerFcitx5DesktopTest, AnAIAnswerStreamedAtTheCaretLandsInTheField)
{
    const test::FakeLocalModel model("Fixed, ", "this one.", 60s * test::kSlowerBuild);
    ASSERT_EQ(model.port(), test::FakeLocalModel::kPort)
        << "another process holds the local model server's port";
    const auto card = [](const State& state) -> const State* {
        const auto& shown = state.at("suggestions").at("card");
        return shown.at("open").get<bool>() ? &shown : nullptr;
    };

    GtkImEntryApp entry(GtkImEntryApp::Purpose::normal, "draft ");
    ASSERT_TRUE(TestFixture::keysGoThroughTheModule(entry, "draft "));
    TestFixture::desktop_->chord("Super_L Alt_L Shift_L space");
    ASSERT_TRUE(
        TestFixture::program_->waitUntil([&](const State& state) { return card(state) != nullptr; }, 30s))
        << TestFixture::program_->describe();
    TestFixture::desktop_->type("fix this");
    ASSERT_TRUE(TestFixture::program_->waitUntil(
        [&](const State& state) {
            const State* prompt = card(state);
            return prompt != nullptr && prompt->at("promptCharacters") == std::string("fix this").size();
        },
        30s))
        << TestFixture::program_->describe();
    TestFixture::desktop_->tap("Return");
    ASSERT_TRUE(TestFixture::program_->waitUntil(
        [&](const State& state) {
            const State* prompt = card(state);
            return prompt != nullptr && !prompt->at("generating").get<bool>() &&
                   prompt->at("answerCharacters") == std::string("Fixed, this one.").size();
        },
        30s))
        << TestFixture::program_->describe();
    TestFixture::picture("ai-card");
    // Keys typed on the finished card go nowhere either, once the card took
    // them: under load they reached it seconds after they were typed.
    const auto promptOf = [&](std::size_t characters) {
        return [&card, characters](const State& state) {
            const State* prompt = card(state);
            return prompt != nullptr && prompt->at("promptCharacters") == characters;
        };
    };
    TestFixture::desktop_->type("x");
    EXPECT_TRUE(TestFixture::program_->waitUntil(promptOf(std::string("fix thisx").size()), 30s))
        << TestFixture::program_->describe();
    TestFixture::desktop_->tap("BackSpace");
    EXPECT_TRUE(TestFixture::program_->waitUntil(promptOf(std::string("fix this").size()), 30s))
        << TestFixture::program_->describe();
    EXPECT_EQ(entry.text(300ms), "draft ") << TestFixture::program_->describe();

    // Return closes the card and puts its answer into the field, which
    // shows it once the desktop passed the commit on.
    TestFixture::desktop_->tap("Return");
    EXPECT_TRUE(
        TestFixture::program_->waitUntil([&](const State& state) { return card(state) == nullptr; }, 30s))
        << TestFixture::program_->describe();
    EXPECT_EQ(entry.waitForText("draft Fixed, this one.", 30s), "draft Fixed, this one.")
        << TestFixture::program_->describe();
    EXPECT_EQ(entry.text(300ms), "draft Fixed, this one.");
    TestFixture::desktop_->type(" ok");
    EXPECT_EQ(entry.waitForText("draft Fixed, this one. ok"), "draft Fixed, this one. ok")
        << TestFixture::program_->describe();
}

// Without a tray the program's own window holds its menu. sway would tile
// it beside the person's window, each with half the screen: it floats by
// itself, and the person's window keeps the whole width.
TYPED_TEST(QuillmarkerFcitx5DesktopTest, TheProgramsWindowFloatsBesideThePersonsOwn)
{
    if constexpr (!std::is_same_v<TypeParam, HeadlessSway>) {
        GTEST_SKIP() << "KWin tiles no window";
    } else {
        GtkImEntryApp entry;
        ASSERT_TRUE(TestFixture::keysGoThroughTheModule(entry, ""));
        // The windows sway shows, by how it lays them out.
        struct Windows {
            std::vector<std::string> floating;
            std::vector<int> tiledWidths;
        };
        const auto windows = [] {
            Windows found;
            const std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
                if (node.contains("pid") && node.value("name", nlohmann::json()).is_string()) {
                    if (node.at("type") == "floating_con") {
                        found.floating.push_back(node.at("name").get<std::string>());
                    } else {
                        found.tiledWidths.push_back(node.at("rect").at("width").get<int>());
                    }
                }
                for (const char* children : {"nodes", "floating_nodes"}) {
                    for (const auto& child : node.value(children, nlohmann::json::array())) {
                        walk(child);
                    }
                }
            };
            const std::string tree = TestFixture::desktop_->tree();
            if (!tree.empty()) {
                walk(nlohmann::json::parse(tree));
            }
            return found;
        };
        Windows shown;
        for (const auto until = std::chrono::steady_clock::now() + 30s;
             std::chrono::steady_clock::now() < until;) {
            shown = windows();
            if (std::ranges::count(shown.floating, "Quillmarker") == 1 && shown.tiledWidths.size() == 1) {
                break;
            }
            TestFixture::program_->drain(50ms);
        }
        EXPECT_EQ(shown.floating, std::vector<std::string>{"Quillmarker"}) << TestFixture::desktop_->tree();
        EXPECT_EQ(shown.tiledWidths, std::vector<int>{1280}) << TestFixture::desktop_->tree();
        TestFixture::picture("own-window");
    }
}

// The program is stopped as the capture is ended and the next keys come
// right behind the Return, and go on as it runs again: the first reach the
// module while it cannot answer, and are handed back as text once it does,
// while the last come after they were answered. Every one reaches the field,
// in order: in GTK fields, which tell their surrounding text, and in the Qt
// one on fcitx5's IBus frontend, which tells none.
TYPED_TEST(QuillmarkerFcitx5DesktopTest, KeysHeldWhileTheProgramStallsAllReachTheField)
{
    for (const auto& [toolkit, name] : toolkits) {
        SCOPED_TRACE(name);
        const std::string line = std::string("stalled ") + name;
        GtkImEntryApp entry(GtkImEntryApp::Purpose::normal, "", -1, toolkit);
        ASSERT_TRUE(TestFixture::captureTypedIn(entry, line));
        ::kill(TestFixture::program_->pid(), SIGSTOP);
        TestFixture::desktop_->tap("Return");
        TestFixture::desktop_->type("one two", 0ms);
        ::kill(TestFixture::program_->pid(), SIGCONT);
        const std::string typed = "one two three four five six";
        TestFixture::desktop_->type(typed.substr(std::string("one two").size()), 0ms);
        ASSERT_TRUE(TestFixture::landed("] " + line + "\n"));
        EXPECT_EQ(entry.waitForText(typed), typed) << TestFixture::program_->describe();
        EXPECT_EQ(entry.text(300ms), typed);
    }
}

TYPED_TEST(QuillmarkerFcitx5DesktopTest, APasswordFieldIsLeftAlone)
{
    GtkImEntryApp entry(GtkImEntryApp::Purpose::password);
    // The module told the program the field is a password's.
    ASSERT_TRUE(TestFixture::program_->waitUntil(
        [](const test::ProgramStateProbe::State& state) { return state.at("secureInput").get<bool>(); }, 30s))
        << TestFixture::program_->describe();
    TestFixture::desktop_->type("//note secret");
    TestFixture::desktop_->tap("Return");
    EXPECT_EQ(entry.waitForText("//note secret"), "//note secret") << TestFixture::program_->describe();
    const auto state = TestFixture::program_->state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->at("capture").at("open"), false) << TestFixture::program_->describe();
    EXPECT_EQ(TestFixture::notes().find("secret"), std::string::npos) << TestFixture::notes();
}

// The program killed at once: the module passes every key from then on, and
// takes up again when the program is back.
TYPED_TEST(QuillmarkerFcitx5DesktopTest, AKilledProgramLeavesTheKeyboardWorking)
{
    {
        GtkImEntryApp entry;
        ASSERT_TRUE(TestFixture::keysGoThroughTheModule(entry, ""));
        TestFixture::desktop_->type("a");
        ASSERT_EQ(entry.waitForText("a"), "a");
        ::kill(TestFixture::program_->pid(), SIGKILL);
        ASSERT_TRUE(TestFixture::program_->waitForExit(10s));
        TestFixture::program_.reset();
        TestFixture::desktop_->type("fter //note x");
        TestFixture::desktop_->tap("space");
        EXPECT_EQ(entry.waitForText("after //note x "), "after //note x ");
    }
    // The entry closed first: KWin may take the input method from the next
    // one when the one before lets go of it late.
    TestFixture::program_ = std::make_unique<Program>();
    ASSERT_TRUE(TestFixture::program_->started());
    // Its window took the keyboard: a new entry takes it back. KWin may yet
    // take the input method from that entry when the window lets go of it
    // late (the keys then reach the entry past fcitx5): as a person clicks
    // in their field again, the test opens another.
    std::unique_ptr<GtkImEntryApp> again;
    for (int attempt = 0; attempt < 3 && !again; ++attempt) {
        again = std::make_unique<GtkImEntryApp>();
        if (!TestFixture::keysGoThroughTheModule(*again, "")) {
            again.reset();
        }
    }
    ASSERT_TRUE(again) << TestFixture::program_->describe();
    TestFixture::desktop_->type("//note back");
    TestFixture::desktop_->tap("Return");
    EXPECT_TRUE(TestFixture::landed("] back\n"));
    EXPECT_EQ(again->text(300ms), "");
}

}  // namespace
}  // namespace qm
