// The blanks of an inserted snippet: found, selected in the host field, moved
// through with Tab and left with Esc.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SuggestionRig.h"
#include "base/Text.h"
#include "capture/CaptureNotifications.h"

namespace qm::test {
namespace {

using Placeholder = PlaceholderNavigator::Placeholder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PlaceholderNavigatorParseTest, FindsEachBlankInUTF16UnitsFromTheStartOffset)
{
    struct Case {
        std::string text;
        std::int64_t offset;
        std::vector<Placeholder> expected;
    };
    // Positions and lengths are in UTF-16 units plus offset. "<>" and an unclosed "<" are not
    // blanks. In "<a<b>" the inner '<' belongs to the blank. Before "<who>", the emoji and its
    // modifier take two units each and the space one, so 2+2+1+2 gives 7. In "<naïve café>", ï and
    // é are one unit each, which makes 12.
    const Case cases[] = {
        {"no blanks here", 0, {}},
        {"empty <> is text", 0, {}},
        {"unclosed <name", 0, {}},
        {"Hi <name>, on <day>", 0, {{{3, 6}, "<name>"}, {{14, 5}, "<day>"}}},
        {"Hi <name>, on <day>", 10, {{{13, 6}, "<name>"}, {{24, 5}, "<day>"}}},
        {"<a<b>> and >x<", 0, {{{0, 5}, "<a<b>"}}},
        {"👋🏽 <who>", 2, {{{7, 5}, "<who>"}}},
        {"<naïve café>", 0, {{{0, 12}, "<naïve café>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PlaceholderNavigator::parsePlaceholders(c.text, c.offset), c.expected);
    }
}

class PlaceholderNavigatorTest : public SuggestionRig {
protected:
    void tab()
    {
        stage.platform.notificationCenter.post(CaptureNotifications::tabPlaceholderPressed);
        loop.runUntilIdle();
    }
    void escape()
    {
        stage.platform.notificationCenter.post(CaptureNotifications::escapePlaceholderPressed);
        loop.runUntilIdle();
    }
    std::string selectedText(SimTextField& field)
    {
        const AXTextRange range = field.selectedRange();
        const std::u16string units = text::toUtf16(field.value());
        // The selected range counts UTF-16 units, so the value is converted to UTF-16 before it is
        // cut, then back to UTF-8.
        return text::toUtf8(std::u16string_view(units).substr(range.location, range.length));
    }
};

TEST_F(PlaceholderNavigatorTest, TheFirstBlankIsSelectedAndTabMovesByWhatWasTypedOverIt)
{
    prepare(nativeField, "Dear team", "");
    inserter->accept(suggestion(SuggestionType::snippet, "Hi <name>, on <day>"));
    EXPECT_EQ(nativeField.value(), "Dear team Hi <name>, on <day> ");
    ASSERT_TRUE(placeholders->isActive());
    EXPECT_TRUE(typing->isPlaceholderModeActive());
    // "Dear team " is 10 units, so "<name>" starts at 10+3 = 13 with length 6, as in the parse
    // case with offset 10.
    EXPECT_EQ(nativeField.selectedRange(), (AXTextRange{13, 6}));

    // Typing "Al" over the six units of "<name>" shortens the text by 4. Tab must still find
    // "<day>", now 4 units further left.
    desktop.keyboard().type("Al");
    tab();
    EXPECT_EQ(selectedText(nativeField), "<day>");
    EXPECT_EQ(placeholders->currentIndex(), 1);

    desktop.keyboard().type("Friday");
    // Tab on the last blank ends the mode and clears the list, leaving "Dear team Hi Al, on Friday
    // ".
    tab();
    EXPECT_FALSE(placeholders->isActive());
    EXPECT_FALSE(typing->isPlaceholderModeActive());
    EXPECT_THAT(placeholders->placeholders(), IsEmpty());
    EXPECT_EQ(nativeField.value(), "Dear team Hi Al, on Friday ");
}

TEST_F(PlaceholderNavigatorTest, SkippingABlankWithTabLeavesTheNextOneWhereItIs)
{
    prepare(nativeField, "", "");
    inserter->accept(suggestion(SuggestionType::snippet, "<greeting> <name>, <closing>"));
    EXPECT_EQ(selectedText(nativeField), "<greeting>");
    // Tab with nothing typed leaves "<greeting>" in place. Typing "Bo" over "<name>" then shifts
    // "<closing>" by 4, and it is still found.
    tab();
    EXPECT_EQ(selectedText(nativeField), "<name>");
    desktop.keyboard().type("Bo");
    tab();
    EXPECT_EQ(selectedText(nativeField), "<closing>");
}

TEST_F(PlaceholderNavigatorTest, EscEndsItAndIsHarmlessOutsideIt)
{
    // Escape with no active snippet changes nothing.
    escape();
    EXPECT_FALSE(placeholders->isActive());

    prepare(nativeField, "", "");
    inserter->accept(suggestion(SuggestionType::snippet, "<a> and <b>"));
    ASSERT_TRUE(placeholders->isActive());
    escape();
    EXPECT_FALSE(placeholders->isActive());
    EXPECT_FALSE(typing->isPlaceholderModeActive());
    const AXTextRange before = nativeField.selectedRange();
    // Once Escape has ended the mode, Tab no longer moves the selection.
    tab();
    EXPECT_EQ(nativeField.selectedRange(), before);
}

TEST_F(PlaceholderNavigatorTest, AfterSyntheticTypingTheFirstBlankIsSelectedAMomentLater)
{
    browser.activate();
    prepare(browserField, "Re: ", "");
    inserter->accept(suggestion(SuggestionType::snippet, "call <who>"));
    EXPECT_EQ(browserField.value(), "Re: call <who> ");
    EXPECT_TRUE(typing->isPlaceholderModeActive());
    // In the browser the snippet is entered by synthetic typing. The mode is already active, but
    // nothing is selected until selectionDelayAfterTyping has passed.
    EXPECT_EQ(browserField.selectedRange().length, 0);
    loop.advance(PlaceholderNavigator::selectionDelayAfterTyping);
    EXPECT_EQ(selectedText(browserField), "<who>");
}

TEST_F(PlaceholderNavigatorTest, OnlyTextWithABlankStartsIt)
{
    prepare(nativeField, "", "");
    inserter->accept(suggestion(SuggestionType::snippet, "a < b > c"));
    EXPECT_TRUE(placeholders->isActive());  // "< b >" is a blank
    escape();
    // Text with no blank leaves placeholder mode off.
    inserter->accept(suggestion(SuggestionType::snippet, "plain words"));
    EXPECT_FALSE(placeholders->isActive());
    EXPECT_FALSE(typing->isPlaceholderModeActive());
}

}  // namespace
}  // namespace qm::test
