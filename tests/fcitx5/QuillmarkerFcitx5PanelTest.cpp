// What the person sees at the caret on the desktops whose input method is
// fcitx5: on KWin fcitx5's panel under the caret, read back through fcitx5's
// own panel interface (a panel of KDE's kind the test offers, which fcitx5
// then hands what it would draw) and pictured once fcitx5 draws it again;
// on sway, where nothing draws that panel, the field's preedit.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fcitx5/Fcitx5DesktopSuite.h"
#include "support/FakeInputMethodPanel.h"
#include "support/FakeLocalModel.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessKWin.h"
#include "support/HeadlessSway.h"
#include "support/RunningQuillmarker.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::FakeInputMethodPanel;
using test::GtkImEntryApp;
using test::HeadlessKWin;
using test::HeadlessSway;
using PanelState = test::ProgramStateProbe::State;

// The most characters a row of fcitx5's panel shows (Fcitx5Popup::rowWidth).
constexpr std::size_t kPanelRowWidth = 72;

std::size_t panelCharacters(const std::string& text)
{
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

template <typename Desktop> const char* panelDesktopName();
template <> const char* panelDesktopName<HeadlessKWin>()
{
    return "kwin";
}
template <> const char* panelDesktopName<HeadlessSway>()
{
    return "sway";
}

// The person's folders with notes two chips find, one desktop with the
// module, and the program on it, for the whole suite.
template <typename Desktop> class QuillmarkerFcitx5PanelTest : public ::testing::Test {
protected:
    using Suite = test::Fcitx5DesktopSuite<Desktop>;

    static void SetUpTestSuite()
    {
        // The person's keyboard input method picks from a list in fcitx5's
        // panel by the digits alone (its default wants Alt held).
        Suite::start({{"Groceries.md", "milk eggs bread and butter"},
                      {"Baking.md", "milk eggs bread flour and sugar"}},
                     {{"fcitx5/conf/keyboard.conf", "Choose Modifier=None\n"}});
    }

    static void TearDownTestSuite()
    {
        program_.reset();
        Suite::stop();
    }

    void SetUp() override
    {
        if (const std::string why = Suite::skipReason(panelDesktopName<Desktop>()); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (!program_) {
            program_ = std::make_unique<test::RunningQuillmarker>(std::vector<std::string>{QM_EXECUTABLE});
            const bool listening = program_->waitUntil(
                [](const PanelState& state) {
                    return state.at("desktop") == "wayland" && test::programState::tapRuns(state) &&
                           !state.at("windows").empty();
                },
                30s);
            ASSERT_TRUE(listening) << program_->describe();
        }
    }

    // What the desktop shows, to look at: build/<preset>/screenshots/<desktop>-<name>.png.
    static void picture(const std::string& name)
    {
        const auto shots = std::filesystem::path(QM_EXECUTABLE).parent_path() / "screenshots";
        std::filesystem::create_directories(shots);
        EXPECT_TRUE(
            desktop_->screenshot(shots / (std::string(panelDesktopName<Desktop>()) + "-" + name + ".png")));
    }

    // A field holding `before` whose keys go through the module: fcitx5
    // takes a field's keyboard only some moments after it got the focus. A
    // trigger typed until the program saw it, then taken back, shows it did.
    static ::testing::AssertionResult moduleHasTheKeys(GtkImEntryApp& entry, const std::string& before = {})
    {
        const auto typed = [](const PanelState& state) {
            return state.at("capture").at("triggerTyped").get<bool>();
        };
        for (int attempt = 0; attempt < 20; ++attempt) {
            desktop_->type("//note");
            const bool seen =
                entry.waitForText(before + "//note") == before + "//note" && program_->waitUntil(typed, 1s);
            for (std::size_t i = entry.text().size(); i > before.size(); --i) {
                desktop_->tap("BackSpace");
            }
            if (entry.waitForText(before) != before) {
                return ::testing::AssertionFailure() << "the field holds '" << entry.text() << "'";
            }
            if (seen) {
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "the program never saw the keys\n" << program_->describe();
    }

    // Words of both notes typed, the chips summoned until both show; their
    // titles, in the order shown.
    static std::vector<std::string> summonBothChips(GtkImEntryApp& entry, std::string& typed)
    {
        std::vector<std::string> titles;
        const auto both = [&titles](const PanelState& state) {
            const auto& suggestions = state.at("suggestions");
            if (!suggestions.at("shown").get<bool>() || suggestions.at("titles").size() < 2) {
                return false;
            }
            titles = suggestions.at("titles").get<std::vector<std::string>>();
            return true;
        };
        // Summoned again while the notes are still being indexed, as a person would.
        for (int attempt = 0; attempt < 10 && titles.empty(); ++attempt) {
            desktop_->type("milk eggs bread ");
            typed += "milk eggs bread ";
            if (entry.waitForText(typed) != typed) {
                break;
            }
            desktop_->chord("Super_L Alt_L space");
            program_->waitUntil(both, 5s);
        }
        return titles;
    }

    static inline std::unique_ptr<Desktop>& desktop_ = Suite::desktop;
    static inline std::unique_ptr<test::RunningQuillmarker> program_;
};

using QuillmarkerFcitx5KWinPanelTest = QuillmarkerFcitx5PanelTest<HeadlessKWin>;
using QuillmarkerFcitx5SwayPreeditTest = QuillmarkerFcitx5PanelTest<HeadlessSway>;

// Every chip shows in fcitx5's panel, one under another after the key that
// picks it, the marked one marked there too; a digit typed while they show
// reaches the field (the person's input method, which picks from a list in
// the panel by digits, never sees them as its own).
TEST_F(QuillmarkerFcitx5KWinPanelTest, EveryChipShowsOneUnderAnother)
{
    GtkImEntryApp entry;
    ASSERT_TRUE(moduleHasTheKeys(entry));
    std::optional<FakeInputMethodPanel> panel;
    ASSERT_NO_THROW(panel.emplace());
    std::string typed;
    const std::vector<std::string> titles = summonBothChips(entry, typed);
    ASSERT_GE(titles.size(), 2u) << program_->describe();

    const auto listed = [&titles](int marked) {
        return [&titles, marked](const FakeInputMethodPanel::Shown& shown) {
            if (!shown.rowsShown || shown.layout != 1 || shown.marked != marked ||
                shown.rows.size() != titles.size()) {
                return false;
            }
            for (std::size_t i = 0; i < titles.size(); ++i) {
                if (shown.rows[i].find(titles[i]) == std::string::npos ||
                    panelCharacters(shown.rows[i]) > kPanelRowWidth) {
                    return false;
                }
            }
            return true;
        };
    };
    EXPECT_TRUE(panel->waitUntil(listed(0))) << panel->describe();
    desktop_->tap("Down");
    EXPECT_TRUE(panel->waitUntil(listed(1))) << panel->describe();

    desktop_->type("1");
    EXPECT_EQ(entry.waitForText(typed + "1"), typed + "1") << program_->describe() << "\n"
                                                           << panel->describe();
    EXPECT_EQ(entry.text(300ms), typed + "1");

    // fcitx5 draws its own panel again: pictured with the chips, once the
    // program drew them again.
    panel.reset();
    desktop_->type(" ");
    typed += "1 ";
    ASSERT_EQ(entry.waitForText(typed), typed);
    const std::vector<std::string> again = summonBothChips(entry, typed);
    ASSERT_GE(again.size(), 2u) << program_->describe();
    desktop_->tap("Down");
    picture("panel-chips");
}

// The AI card's answer shows whole in fcitx5's panel, each line wrapped to
// the panel's width under the prompt line, and nothing of it in the field.
TEST_F(QuillmarkerFcitx5KWinPanelTest, TheAIAnswerShowsItsLinesUnderThePrompt)
{
    const std::string paragraph =
        "Milk eggs bread and butter go on the list for the weekend, with flour and sugar for the cake "
        "and a note to ask about the oven";
    const test::FakeLocalModel model("First line of the answer.\\n", paragraph, 60s);
    ASSERT_EQ(model.port(), test::FakeLocalModel::kPort)
        << "another process holds the local model server's port";
    const auto answered = [&paragraph](const PanelState& state) {
        const auto& card = state.at("suggestions").at("card");
        return card.at("open").get<bool>() && !card.at("generating").get<bool>() &&
               card.at("answerCharacters") ==
                   std::string("First line of the answer.\n").size() + paragraph.size();
    };

    GtkImEntryApp entry(GtkImEntryApp::Purpose::normal, "draft ");
    ASSERT_TRUE(moduleHasTheKeys(entry, "draft "));
    // The card asked for the answer, until it came.
    const auto askForTheAnswer = [&] {
        desktop_->chord("Super_L Alt_L Shift_L space");
        const bool open = program_->waitUntil(
            [](const PanelState& state) { return state.at("suggestions").at("card").at("open").get<bool>(); },
            30s);
        desktop_->type("plan");
        const bool typed = open && program_->waitUntil(
                                       [](const PanelState& state) {
                                           return state.at("suggestions").at("card").at("promptCharacters") ==
                                                  std::string("plan").size();
                                       },
                                       30s);
        desktop_->tap("Return");
        return typed && program_->waitUntil(answered, 30s);
    };
    const auto closed = [](const PanelState& state) {
        return !state.at("suggestions").at("card").at("open").get<bool>();
    };
    std::optional<FakeInputMethodPanel> panel;
    ASSERT_NO_THROW(panel.emplace());
    ASSERT_TRUE(askForTheAnswer()) << program_->describe();

    // The answer's rows under the prompt line, none wider than the panel's
    // rows, its words in order.
    const std::string expected = "First line of the answer. " + paragraph;
    const auto whole = [&expected](const FakeInputMethodPanel::Shown& shown) {
        if (!shown.lineShown || shown.line.find("plan") == std::string::npos || shown.layout != 1 ||
            shown.marked != -1) {
            return false;
        }
        if (std::ranges::any_of(
                shown.rows, [](const std::string& row) { return panelCharacters(row) > kPanelRowWidth; })) {
            return false;
        }
        auto row = std::ranges::find(shown.rows, "First line of the answer.");
        std::string answer;
        std::size_t answerRows = 0;
        for (; row != shown.rows.end() && answer.size() < expected.size(); ++row, ++answerRows) {
            answer += (answer.empty() ? "" : " ") + *row;
        }
        return answerRows >= 3 && answer == expected;
    };
    EXPECT_TRUE(panel->waitUntil(whole)) << panel->describe();
    desktop_->tap("Escape");
    EXPECT_TRUE(program_->waitUntil(closed, 30s)) << program_->describe();
    EXPECT_EQ(entry.text(300ms), "draft ");

    // fcitx5 draws its own panel again: pictured with the answer.
    panel.reset();
    ASSERT_TRUE(askForTheAnswer()) << program_->describe();
    picture("panel-ai-card");
    desktop_->tap("Escape");
    EXPECT_TRUE(program_->waitUntil(closed, 30s)) << program_->describe();
    EXPECT_EQ(entry.text(300ms), "draft ");
}

// Where nothing draws fcitx5's panel the field's preedit carries the marked
// chip and where it stands among them, and is gone once a key reaches the
// field, which then holds exactly what was typed.
TEST_F(QuillmarkerFcitx5SwayPreeditTest, ThePreeditCarriesTheMarkedChipAndLeavesNothing)
{
    GtkImEntryApp entry;
    ASSERT_TRUE(moduleHasTheKeys(entry));
    std::string typed;
    const std::vector<std::string> titles = summonBothChips(entry, typed);
    ASSERT_GE(titles.size(), 2u) << program_->describe();
    const std::string count = "/" + std::to_string(titles.size()) + ")";
    // The preedit meets `holds` within 15 s.
    const auto preeditBecomes = [&entry](const std::function<bool(const std::string&)>& holds) {
        for (const auto until = std::chrono::steady_clock::now() + 15s;
             std::chrono::steady_clock::now() < until;) {
            if (holds(entry.preedit(20ms))) {
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "the preedit reads '" << entry.preedit() << "'";
    };
    const auto marked = [&count](const std::string& title, std::size_t place) {
        return [title, place, count](const std::string& preedit) {
            return preedit.starts_with("▸ ") && preedit.find(title) != std::string::npos &&
                   preedit.ends_with("(" + std::to_string(place) + count);
        };
    };
    EXPECT_TRUE(preeditBecomes(marked(titles[0], 1)));
    desktop_->tap("Down");
    EXPECT_TRUE(preeditBecomes(marked(titles[1], 2)));
    picture("preedit-chips");

    desktop_->type("1");
    EXPECT_EQ(entry.waitForText(typed + "1"), typed + "1") << program_->describe();
    EXPECT_TRUE(preeditBecomes([](const std::string& preedit) { return preedit.empty(); }));
    EXPECT_EQ(entry.preedit(300ms), "");
    EXPECT_EQ(entry.text(), typed + "1");
}

}  // namespace
}  // namespace qm
