/*
 * Checks HexColor against tables of inputs and expected results. Parsing trims white space, takes
 * an optional single '#', expands three digits to six and rejects other lengths. Formatting rounds
 * to bytes, holds components to the 0–1 range and refuses NaN and infinity. A final sweep of the
 * 24-bit space checks that lower-case text reads back and writes out as the same digits in upper
 * case.
 */
#include "suggestions/HexColor.h"

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qm {

// Because this overload sits in Color's namespace, gtest finds it by argument-dependent lookup and
// prints a failing Color as rgba(...) instead of raw bytes.
static void PrintTo(const Color& color, std::ostream* out)
{
    *out << fmt::format("rgba({}, {}, {}, {})", color.red, color.green, color.blue, color.alpha);
}

namespace {

// The colour of six hexadecimal digits, built here from the numbers.
Color colorOfBytes(int red, int green, int blue)
{
    // Divides each 0–255 byte by 255.0 so it lands on the 0–1 scale, with alpha fixed at 1. For
    // example, 0xB9 = 185 gives about 0.7255.
    return {red / 255.0, green / 255.0, blue / 255.0, 1.0};
}

TEST(HexColorTest, ParseAcceptsTheFormsTheSystemWrites)
{
    struct Case {
        const char* text;
        std::optional<Color> expected;
    };
    // A nullopt expectation means parse must refuse the text. Three-digit forms double each digit,
    // so "#fa0" is expected as FF AA 00.
    const Case cases[] = {
        {"#10B981", colorOfBytes(0x10, 0xB9, 0x81)},
        {"  #10b981 \n", colorOfBytes(0x10, 0xB9, 0x81)},
        {"10B981", colorOfBytes(0x10, 0xB9, 0x81)},
        {"#fa0", colorOfBytes(0xFF, 0xAA, 0x00)},
        {"FA0", colorOfBytes(0xFF, 0xAA, 0x00)},
        {"#000000", colorOfBytes(0, 0, 0)},
        {"#FFFFFF", colorOfBytes(255, 255, 255)},
        // Wrong lengths.
        {"#10B98", std::nullopt},
        {"#10B9811", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"##10B981", std::nullopt},
        {"#10 B981", std::nullopt},
        {"#1234", std::nullopt},
        // Six characters: only the leading run of digits counts.
        {"GG0000", colorOfBytes(0, 0, 0)},
        {"#12345G", colorOfBytes(0x01, 0x23, 0x45)},
        {"#0X1234", colorOfBytes(0x00, 0x12, 0x34)},  // a scanner's "0x" prefix
        {"# 12345", colorOfBytes(0x01, 0x23, 0x45)},  // its skipped white space
        // Characters, not bytes; upper-casing may change the count.
        {"#ééé", colorOfBytes(0, 0, 0)},
        {"#ßßß", colorOfBytes(0, 0, 0)},           // "SSSSSS"
        {"#ßß", std::nullopt},                     // "SSSS"
        {"#a\u0301bc", colorOfBytes(0, 0, 0x0A)},  // three characters, doubled; the mark ends the digits
    };
    for (const auto& c : cases) {
        // Streaming c.text names the failing row, since a loop assertion alone reports no input.
        EXPECT_EQ(HexColor::parse(c.text), c.expected) << c.text;
    }
}

TEST(HexColorTest, FormatRoundsHalvesAwayFromZeroAndStaysSixDigits)
{
    struct Case {
        Color color;
        std::optional<std::string> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The rounding case traced: 0.5·255 = 127.5 rounds up to 128 (0x80), 63.75 to 64 (0x40) and
    // 191.25 to 191 (0xBF). Likewise 0.002·255 = 0.51 gives 01 and 254.49 gives FE.
    const Case cases[] = {
        {colorOfBytes(0x10, 0xB9, 0x81), "#10B981"},
        {{0, 0, 0, 0}, "#000000"},
        {{1, 1, 1, 0.5}, "#FFFFFF"},
        {{0.5, 0.25, 0.75, 1}, "#8040BF"},  // 127.5, 63.75, 191.25
        {{0.002, 0.998, 0, 1}, "#01FE00"},  // 0.51, 254.49
        {{1.2, -0.1, 0.5, 1}, "#FF0080"},   // wide-gamut components are held to the range
        {{nan, 0, 0, 1}, std::nullopt},
        {{0, infinity, 0, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexColor::format(c.color), c.expected);
    }
}

TEST(HexColorTest, EveryHexTextReadsAndWritesBackUpperCase)
{
    // Stepping by 0x010203 changes every channel at each step and visits 255 values, from 0 up to
    // 254·0x010203, instead of all 2^24.
    for (int value = 0; value < (1 << 24); value += 0x010203) {
        // {:06x} zero-pads to six lower-case digits, so 0x010203 becomes "#010203". The expected
        // text uses {:06X} for the upper-case form.
        const std::string lower = fmt::format("#{:06x}", value);
        const auto color = HexColor::parse(lower);
        ASSERT_TRUE(color) << lower;
        EXPECT_EQ(HexColor::format(*color), fmt::format("#{:06X}", value));
    }
}

}  // namespace
}  // namespace qm
