// What the fcitx5 module draws of a popup the program sent: its words
// survive the line protocol, and each row shows the key that picks it.

#include <algorithm>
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
    using Rows = std::vector<std::string>;
    struct Case {
        const char* what;
        Fcitx5Popup popup;
        Rows panelRows;
        std::string fieldLine;
    };
    const Case cases[] = {
        {"chips with their keys, the second marked", popup(1, "", {"Groceries", "Recipes"}, {"⌃⌥1", "⌃⌥2"}),
         Rows{"⌃⌥1 Groceries", "⌃⌥2 Recipes"}, "▸ ⌃⌥2 Recipes (2/2)"},
        {"chips with the hints off", popup(0, "", {"Groceries", "Recipes"}, {}), Rows{"Groceries", "Recipes"},
         "▸ Groceries (1/2)"},
        {"one chip", popup(0, "", {"Groceries"}, {"⌃⌥1"}), Rows{"⌃⌥1 Groceries"}, "▸ ⌃⌥1 Groceries"},
        {"the AI card: a line over rows nobody picks",
         popup(std::nullopt, "✦ Local ▸ fix", {"Fixed.", "", "Return inserts"}, {" ", " ", " "}),
         Rows{"Fixed.", "", "Return inserts"}, "✦ Local ▸ fix"},
        {"the AI card's answer, in the field where there is no panel",
         popup(std::nullopt, "✦ Local ▸ fix", {"Fixed."}, {" "}, "✦ Fixed."), Rows{"Fixed."}, "✦ Fixed."},
        {"the capture line alone", popup(std::nullopt, "note ▸ buy", {}, {}), Rows{}, "note ▸ buy"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.popup.panelRows(), test.panelRows) << test.what;
        EXPECT_EQ(test.popup.fieldLine(), test.fieldLine) << test.what;
    }
}

// A row too wide for the panel, or a chip for the field, ends in "…" at the
// same width whatever bytes its characters take; one that fits stays whole.
TEST(Fcitx5PopupTest, ALongRowEndsInAnEllipsisAtTheSameWidth)
{
    const std::size_t width = Fcitx5Popup::rowWidth;
    // Characters of one, two, three and four UTF-8 bytes.
    for (const std::string character : {"a", "é", "✦", "😀"}) {
        SCOPED_TRACE(character);
        std::string fits;
        for (std::size_t i = 0; i < width; ++i) {
            fits += character;
        }
        const std::string wide = fits + "z";
        std::string cut;
        for (std::size_t i = 0; i + 1 < width; ++i) {
            cut += character;
        }
        cut += "…";
        EXPECT_EQ(popup(0, "", {fits, wide}, {}).panelRows(), (std::vector<std::string>{fits, cut}));
        EXPECT_EQ(popup(0, "", {wide, "b"}, {}).fieldLine(), "▸ " + cut + " (1/2)");
        // The line and what the program shows in the field stay whole.
        EXPECT_EQ(popup(std::nullopt, wide, {}, {}).fieldLine(), wide);
        EXPECT_EQ(popup(std::nullopt, "", {"a"}, {}, wide).fieldLine(), wide);
    }
    // The label counts into the width.
    const std::string row(width - 3, 'r');
    EXPECT_EQ(popup(0, "", {row}, {"⌃⌥1"}).panelRows(),
              std::vector<std::string>{"⌃⌥1 " + std::string(width - 5, 'r') + "…"});
}

// On fcitx5's IBus frontend the caret after the whole preedit is counted in
// characters, which Qt's client reads as UTF-16 units: the preedit then has
// as many characters as the text has UTF-16 units, and nothing visible after
// the text.
TEST(Fcitx5PopupTest, TheIBusPreeditPutsTheCaretAfterTheTextInUtf16UnitsToo)
{
    const auto characters = [](const std::string& text) {
        return std::ranges::count_if(text,
                                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    const auto utf16Units = [&characters](const std::string& text) {
        return characters(text) + std::ranges::count_if(text, [](char c) {
                   return (static_cast<unsigned char>(c) & 0xF8) == 0xF0;
               });
    };
    for (const std::string text : {"\U0001F50A Quick Capture.md", "note ▸ buy 😀 and 🍞", "héllo ✦", ""}) {
        SCOPED_TRACE(text);
        const std::string preedit = Fcitx5Popup::ibusPreedit(text);
        ASSERT_TRUE(preedit.starts_with(text));
        EXPECT_EQ(characters(preedit), utf16Units(text));
        std::string after = preedit.substr(text.size());
        for (std::size_t at = after.find("\u2060"); at != std::string::npos; at = after.find("\u2060")) {
            after.erase(at, std::string_view("\u2060").size());
        }
        EXPECT_EQ(after, "") << "only word joiners after the text";
    }
}

}  // namespace
}  // namespace qm
