// The caret of a client's surrounding text, whether the client counted bytes
// (GNOME Shell's Wayland clients) or characters (Qt's IBus client).

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/Text.h"
#include "platform/linux/ibus/IBusSurroundingTextDecoder.h"

namespace qm {
namespace {

using Unit = IBusSurroundingTextDecoder::Unit;

struct SurroundingCase {
    const char* name;
    const char* text;
    std::uint32_t cursor;
    std::uint32_t anchor;
    std::u16string typed;
    std::optional<Unit> known;         // what an earlier report of this client showed
    std::optional<std::size_t> caret;  // UTF-16; nothing: the report cannot be read
    std::optional<Unit> learned;
};

void PrintTo(const SurroundingCase& c, std::ostream* os)
{
    *os << c.name;
}

// "héllo //note": é is two bytes, one character. "x👍/": 👍 is four bytes, one
// character, two UTF-16 units.
const SurroundingCase surroundingCases[] = {
    // The caret at the end: 13 cannot count characters (there are 12).
    {"bytesAtEnd", "héllo //note", 13, 13, u"note", std::nullopt, 12, Unit::bytes},
    // 12 fits both; "//note" was typed last and ends the character reading only.
    {"charactersAtEndByWhatWasTyped", "héllo //note", 12, 12, u"//note", std::nullopt, 12, Unit::characters},
    // Byte 2 is inside é: characters.
    {"insideACharacter", "héllo", 2, 2, u"", std::nullopt, 2, Unit::characters},
    // In the middle, after "héllo " (7 bytes, 6 characters), with "wörld" after it.
    {"middleBytesByWhatWasTyped", "héllo wörld", 7, 7, u"llo ", std::nullopt, 6, Unit::bytes},
    {"middleCharactersByWhatWasTyped", "héllo wörld", 6, 6, u"llo ", std::nullopt, 6, Unit::characters},
    // Nothing typed tells them apart: what this client was known to count.
    {"middleKnownCharacters", "héllo wörld", 6, 6, u"", Unit::characters, 6, Unit::characters},
    {"middleKnownBytes", "héllo wörld", 7, 7, u"", Unit::bytes, 6, Unit::bytes},
    // Nothing known at all: bytes, as every Wayland client's report comes through the shell.
    {"middleUnknown", "héllo wörld", 7, 7, u"", std::nullopt, 6, std::nullopt},
    // An emoji before the caret: two UTF-16 units.
    {"emojiBytes", "x\xF0\x9F\x91\x8D/", 6, 6, u"/", std::nullopt, 4, Unit::bytes},
    {"emojiCharacters", "x\xF0\x9F\x91\x8D/", 3, 3, u"/", std::nullopt, 4, Unit::characters},
    // Qt's IBus client: its UTF-16 positions.
    {"emojiUtf16", "x\xF0\x9F\x91\x8D/", 4, 4, u"/", std::nullopt, 4, Unit::utf16},
    {"emojiUtf16ByWhatWasTyped", "h\xC3\xA9llo \xF0\x9F\x91\x8D //note", 15, 15, u"//note", std::nullopt, 15,
     Unit::utf16},
    // A selection whose anchor rules out bytes.
    {"anchorInsideACharacter", "héllo", 0, 2, u"", std::nullopt, 0, Unit::characters},
    // ASCII: both readings are one.
    {"ascii", "hello", 3, 3, u"", std::nullopt, 3, std::nullopt},
    // Past the end in both readings, and text that is not UTF-8.
    {"pastTheEnd", "héllo", 9, 9, u"", std::nullopt, std::nullopt, std::nullopt},
    {"notUtf8", "h\xC3", 1, 1, u"", std::nullopt, std::nullopt, std::nullopt},
};

class IBusSurroundingTextDecoderTest : public testing::TestWithParam<SurroundingCase> {};

TEST_P(IBusSurroundingTextDecoderTest, ReadsTheCaretInUtf16Units)
{
    const SurroundingCase& c = GetParam();
    IBusSurroundingTextDecoder decoder;
    if (c.known) {
        // A report only that unit can give teaches it.
        ASSERT_TRUE(decoder.decode("é", *c.known == Unit::bytes ? 2 : 1, 0, u"").has_value());
        ASSERT_EQ(decoder.knownUnit(), c.known);
    }
    const auto decoded = decoder.decode(c.text, c.cursor, c.anchor, c.typed);
    ASSERT_EQ(decoded.has_value(), c.caret.has_value());
    if (decoded) {
        EXPECT_EQ(decoded->caret, *c.caret);
        EXPECT_EQ(decoded->text, text::toUtf16(c.text));
    }
    EXPECT_EQ(decoder.knownUnit(), c.learned);
}

INSTANTIATE_TEST_SUITE_P(Cases, IBusSurroundingTextDecoderTest, testing::ValuesIn(surroundingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IBusSurroundingTextDecoder, KeepsWhatAClientCountsForItsLaterReports)
{
    IBusSurroundingTextDecoder decoder;
    // "é" with the caret at 2 can only be bytes.
    ASSERT_EQ(decoder.decode("é", 2, 2, u"")->caret, 1u);
    // 6 in "héllo wörld" fits both readings; this client counts bytes.
    const auto decoded = decoder.decode("héllo wörld", 7, 3, u"");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->caret, 6u);
    EXPECT_EQ(decoded->anchor, 2u);
    EXPECT_EQ(decoded->text, u"héllo wörld");
}

}  // namespace
}  // namespace qm
