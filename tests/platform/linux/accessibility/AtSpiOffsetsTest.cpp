/*
 * Checks how positions move between the UTF-16 offsets the program works in and an application's
 * own offset unit, in both directions and for each unit. It also checks how a position inside a
 * surrogate pair or outside the text is settled, how the unit is picked from the count an
 * application reports, and the insertion length each unit takes.
 */
#include <gtest/gtest.h>

#include "base/Text.h"
#include "platform/linux/accessibility/AtSpiOffsets.h"

namespace qm {
namespace {

// "a👍b🇫🇷c": UTF-16 units a0 👍1-2 b3 🇫4-5 🇷6-7 c8; code points a0 👍1 b2 🇫3 🇷4 c5.
const std::u16string text = text::toUtf16("a\U0001F44Db\U0001F1EB\U0001F1F7c");

TEST(AtSpiOffsetsTest, ConvertsPositionsBothWays)
{
    struct Case {
        std::int64_t utf16;
        std::int64_t codePoint;
    };
    // The flag's two regional indicators count as separate code points, so 🇷 starts at 6 and 4,
    // and 9 and 6 are the text's ends.
    const Case cases[] = {{0, 0}, {1, 1}, {3, 2}, {4, 3}, {6, 4}, {8, 5}, {9, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf16);
        EXPECT_EQ(AtSpiOffsets::toApplication(text, c.utf16, AtSpiOffsetUnit::codePoint), c.codePoint);
        EXPECT_EQ(AtSpiOffsets::fromApplication(text, c.codePoint, AtSpiOffsetUnit::codePoint), c.utf16);
        EXPECT_EQ(AtSpiOffsets::toApplication(text, c.utf16, AtSpiOffsetUnit::utf16), c.utf16);
        EXPECT_EQ(AtSpiOffsets::fromApplication(text, c.utf16, AtSpiOffsetUnit::utf16), c.utf16);
    }
}

TEST(AtSpiOffsetsTest, NeverSplitsACharacterAndClampsToTheText)
{
    // Between the halves of 👍: the whole emoji counts, in either unit.
    EXPECT_EQ(AtSpiOffsets::toApplication(text, 2, AtSpiOffsetUnit::codePoint), 2);
    // In UTF-16 the split position moves forward to 3, just past the emoji, the same boundary as 2
    // in code points.
    EXPECT_EQ(AtSpiOffsets::toApplication(text, 2, AtSpiOffsetUnit::utf16), 3);
    // Past the end clamps to the 6 code points, and below zero to 0.
    EXPECT_EQ(AtSpiOffsets::toApplication(text, 40, AtSpiOffsetUnit::codePoint), 6);
    EXPECT_EQ(AtSpiOffsets::toApplication(text, -3, AtSpiOffsetUnit::codePoint), 0);
    EXPECT_EQ(AtSpiOffsets::fromApplication(text, 40, AtSpiOffsetUnit::codePoint), 9);
    EXPECT_EQ(AtSpiOffsets::fromApplication(text, 40, AtSpiOffsetUnit::utf16), 9);
}

TEST(AtSpiOffsetsTest, TellsTheUnitByTheReportedCount)
{
    const std::u16string plain = u"buy milk";
    // A count of 9 fits only the UTF-16 length and 6 only the code-point count, and such a fit
    // wins over the hint.
    EXPECT_EQ(AtSpiOffsets::detectUnit(text, 9, std::nullopt), AtSpiOffsetUnit::utf16);
    EXPECT_EQ(AtSpiOffsets::detectUnit(text, 6, AtSpiOffsetUnit::utf16), AtSpiOffsetUnit::codePoint);
    // A count that fits neither, or a text that cannot tell: the toolkit's hint.
    EXPECT_EQ(AtSpiOffsets::detectUnit(text, 7, AtSpiOffsetUnit::utf16), AtSpiOffsetUnit::utf16);
    EXPECT_EQ(AtSpiOffsets::detectUnit(plain, 8, AtSpiOffsetUnit::utf16), AtSpiOffsetUnit::utf16);
    // With no hint, a text whose two counts agree gives codePoint.
    EXPECT_EQ(AtSpiOffsets::detectUnit(plain, 8, std::nullopt), AtSpiOffsetUnit::codePoint);
}

TEST(AtSpiOffsetsTest, GivesTheInsertionLengthEachToolkitExpects)
{
    const std::string utf8 = "\u00e9\U0001F44D";
    const std::u16string utf16 = text::toUtf16(utf8);
    EXPECT_EQ(AtSpiOffsets::insertionLength(utf8, utf16, AtSpiOffsetUnit::utf16), 3);
    // For codePoint the length is the UTF-8 byte count: é takes 2 bytes and 👍 4, so 6, against 3
    // UTF-16 units.
    EXPECT_EQ(AtSpiOffsets::insertionLength(utf8, utf16, AtSpiOffsetUnit::codePoint), 6);
}

}  // namespace
}  // namespace qm
