#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/linux/gnome/IBusSuggestionPanel.h"
#include "base/Text.h"

namespace qm {
namespace {

SuggestionModel suggestion(std::string title, std::optional<std::string> body, std::string shortcut)
{
    SuggestionModel model;
    model.title = std::move(title);
    model.body = std::move(body);
    model.shortcut = std::move(shortcut);
    return model;
}

struct Drawn {
    std::vector<std::string> rows;
    std::optional<std::size_t> selectedRow;
    friend bool operator==(const Drawn&, const Drawn&) = default;
};

class IBusSuggestionPanelTest : public ::testing::Test {
protected:
    // What the popup showed last; nothing when hidden or never drawn.
    std::optional<Drawn> shown() const
    {
        if (popups.empty() || !popups.back()) {
            return std::nullopt;
        }
        Drawn drawn{{}, popups.back()->selectedRow};
        for (const auto& row : popups.back()->rows) {
            drawn.rows.push_back(text::toUtf8(row));
        }
        EXPECT_TRUE(popups.back()->line.empty());
        return drawn;
    }

    std::vector<std::optional<IBusCaretPopup>> popups;
    IBusSuggestionPanel panel{
        [this](std::optional<IBusCaretPopup> popup) { popups.push_back(std::move(popup)); }};
};

TEST_F(IBusSuggestionPanelTest, SuggestionsAreRowsWithTheActiveOneMarked)
{
    const std::string longDetail(80, 'x');
    panel.setSuggestions({suggestion("Ana Lima", std::string("ana@example.com\nsecond line"), "\u23031"),
                          suggestion("Invoice.pdf", std::nullopt, "\u23032"),
                          suggestion("Notes", "  " + longDetail, "\u23033")},
                         1, {});
    EXPECT_TRUE(popups.empty()) << "set, not shown yet";

    panel.show(Rect(10, 10, 2, 18));
    EXPECT_EQ(shown(), (Drawn{{"\u23031  Ana Lima \u2014 ana@example.com", "\u23032  Invoice.pdf",
                               "\u23033  Notes \u2014 " + std::string(60, 'x') + "\u2026"},
                              1}));

    // A new list or another active suggestion while shown draws again.
    panel.setSuggestions({suggestion("Ana Lima", std::nullopt, "\u23031")}, 0, {});
    EXPECT_EQ(shown(), (Drawn{{"\u23031  Ana Lima"}, 0}));

    panel.hide();
    ASSERT_FALSE(popups.empty());
    EXPECT_FALSE(popups.back());
    const std::size_t drawn = popups.size();
    panel.setSuggestions({suggestion("Other", std::nullopt, "\u23031")}, 0, {});
    panel.hide();
    EXPECT_EQ(popups.size(), drawn) << "hidden: nothing drawn, nothing hidden again";
}

}  // namespace
}  // namespace qm
