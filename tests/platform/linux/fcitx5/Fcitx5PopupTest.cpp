// What the fcitx5 module draws of a popup the program sent: its words
// survive the line protocol, and each row shows the key that picks it.

#include <optional>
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

Fcitx5Popup popup(std::optional<std::size_t> selected, std::string line, std::vector<std::string> rows,
                  std::vector<std::string> labels, std::string inField = {})
{
    return Fcitx5Popup{.selected = selected,
                       .line = std::move(line),
                       .rows = std::move(rows),
                       .labels = std::move(labels),
                       .inField = std::move(inField)};
}

TEST(Fcitx5PopupTest, CrossesTheLineProtocolWhole)
{
    const Fcitx5Popup popups[] = {
        popup(1, "", {"Groceries — milk eggs", "a\\b c"}, {"⌃⌥1", "⌃⌥2"}),
        popup(std::nullopt, "note ▸ buy milk", {}, {}),
        popup(std::nullopt, "✦ Local ▸ fix this▁", {"", "Fixed, this one."}, {" ", " "},
              "✦ Fixed, this one.\nnext"),
    };
    for (const Fcitx5Popup& sent : popups) {
        EXPECT_EQ(received(sent.message()), sent) << sent.message();
    }
    // Fewer labels than rows: the rest go without.
    EXPECT_EQ(received(popup(std::nullopt, "", {"a", "b"}, {"1"}).message()),
              popup(std::nullopt, "", {"a", "b"}, {"1", ""}));
    // A row without its label is no popup this module draws (an older program's).
    EXPECT_EQ(Fcitx5Popup::from({"0", "", "", "Groceries"}), std::nullopt);
    EXPECT_EQ(Fcitx5Popup::from({"0", ""}), std::nullopt);
    // A marked row that is not there marks none.
    EXPECT_EQ(Fcitx5Popup::from({"5", "", "", "a", "1"})->selected, std::nullopt);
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
        {"chips with their keys, the second marked", popup(1, "", {"Groceries", "Recipes"}, {"⌃⌥1", "⌃⌥2"}),
         "  ⌃⌥1 Groceries\n▸ ⌃⌥2 Recipes", "▸ ⌃⌥2 Recipes (2/2)"},
        {"chips with the hints off", popup(0, "", {"Groceries", "Recipes"}, {}), "▸ Groceries\n  Recipes",
         "▸ Groceries (1/2)"},
        {"one chip", popup(0, "", {"Groceries"}, {"⌃⌥1"}), "▸ ⌃⌥1 Groceries", "▸ ⌃⌥1 Groceries"},
        {"the AI card: a line over rows nobody picks",
         popup(std::nullopt, "✦ Local ▸ fix", {"Fixed.", "Return inserts"}, {" ", " "}),
         "  Fixed.\n  Return inserts", "✦ Local ▸ fix"},
        {"the AI card's answer, in the field where there is no panel",
         popup(std::nullopt, "✦ Local ▸ fix", {"Fixed."}, {" "}, "✦ Fixed."), "  Fixed.", "✦ Fixed."},
        {"the capture line alone", popup(std::nullopt, "note ▸ buy", {}, {}), "", "note ▸ buy"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.popup.panelRows(), test.panelRows) << test.what;
        EXPECT_EQ(test.popup.fieldLine(), test.fieldLine) << test.what;
    }
}

}  // namespace
}  // namespace qm
