// What the fcitx5 module draws of a popup the program sent: its words
// survive the line protocol, and each row shows the key that picks it.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/fcitx5/Fcitx5Popup.h"
#include "platform/linux/fcitx5/Fcitx5Wire.h"

namespace qm {
namespace {

// The popup as the module reads it off the line the program sent.
std::optional<Fcitx5Popup> received(const std::string& message)
{
    std::string_view line = message;
    EXPECT_TRUE(line.ends_with('\n'));
    line.remove_suffix(1);
    std::vector<std::string> words;
    for (const std::string_view word : Fcitx5Wire::words(line)) {
        words.push_back(Fcitx5Wire::unescape(word));
    }
    EXPECT_EQ(words.front(), "popup");
    return Fcitx5Popup::from({words.begin() + 1, words.end()});
}

TEST(Fcitx5PopupTest, CrossesTheLineProtocolWhole)
{
    const Fcitx5Popup popups[] = {
        {.selected = 1, .line = "", .rows = {"Groceries — milk eggs", "a\\b c"}, .labels = {"⌃⌥1", "⌃⌥2"}},
        {.selected = std::nullopt, .line = "note ▸ buy milk", .rows = {}, .labels = {}},
        {.selected = std::nullopt,
         .line = "✦ Local ▸ fix this▁",
         .rows = {"", "Fixed, this one."},
         .labels = {" ", " "}},
    };
    for (const Fcitx5Popup& popup : popups) {
        EXPECT_EQ(received(popup.message()), popup) << popup.message();
    }
    // Fewer labels than rows: the rest go without.
    EXPECT_EQ(
        received(
            Fcitx5Popup{.selected = std::nullopt, .line = "", .rows = {"a", "b"}, .labels = {"1"}}.message()),
        (Fcitx5Popup{.selected = std::nullopt, .line = "", .rows = {"a", "b"}, .labels = {"1", ""}}));
    // A row without its label is no popup this module draws (an older program's).
    EXPECT_EQ(Fcitx5Popup::from({"0", "", "Groceries"}), std::nullopt);
    // A marked row that is not there marks none.
    EXPECT_EQ(Fcitx5Popup::from({"5", "", "a", "1"})->selected, std::nullopt);
}

TEST(Fcitx5PopupTest, EachRowShowsTheKeyThatPicksIt)
{
    struct Case {
        const char* what;
        Fcitx5Popup popup;
        std::string panelRows;
        std::string fieldLine;
    };
    const Case cases[] = {
        {"chips with their keys, the second marked",
         {.selected = 1, .line = "", .rows = {"Groceries", "Recipes"}, .labels = {"⌃⌥1", "⌃⌥2"}},
         "  ⌃⌥1 Groceries\n▸ ⌃⌥2 Recipes",
         "▸ ⌃⌥2 Recipes (2/2)"},
        {"chips with the hints off",
         {.selected = 0, .line = "", .rows = {"Groceries", "Recipes"}, .labels = {}},
         "▸ Groceries\n  Recipes",
         "▸ Groceries (1/2)"},
        {"one chip",
         {.selected = 0, .line = "", .rows = {"Groceries"}, .labels = {"⌃⌥1"}},
         "▸ ⌃⌥1 Groceries",
         "▸ ⌃⌥1 Groceries"},
        {"the AI card: a line over rows nobody picks",
         {.selected = std::nullopt,
          .line = "✦ Local ▸ fix",
          .rows = {"Fixed.", "Return inserts"},
          .labels = {" ", " "}},
         "  Fixed.\n  Return inserts",
         "✦ Local ▸ fix"},
        {"the capture line alone",
         {.selected = std::nullopt, .line = "note ▸ buy", .rows = {}, .labels = {}},
         "",
         "note ▸ buy"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.popup.panelRows(), test.panelRows) << test.what;
        EXPECT_EQ(test.popup.fieldLine(), test.fieldLine) << test.what;
    }
}

}  // namespace
}  // namespace qm
