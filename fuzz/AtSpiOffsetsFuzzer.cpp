// Arbitrary UTF-16 (lone surrogates included) through the conversion between
// our UTF-16 positions and an application's offsets, in both units: every
// offset within the application's length, every position within the text and
// never inside a surrogate pair; positions and offsets in order; an offset
// comes back as itself, and a position as itself or, inside a pair, as the
// end of its character. The unit told from a character count is one the count
// fits, and a text with its padding marks taken out gets them back exactly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzBudget.h"
#include "platform/linux/accessibility/AtSpiOffsets.h"

namespace {

namespace offsets = qm::AtSpiOffsets;
using Unit = qm::AtSpiOffsetUnit;

constexpr const char* kName = "AtSpiOffsetsFuzzer";
// Every position of a text this long is tried (the conversions are linear).
constexpr std::size_t kEveryPositionUpTo = 512;

void check(bool condition, const char* what)
{
    qm::fuzz::check(kName, condition, what);
}

bool isHigh(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLow(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool insidePair(std::u16string_view text, std::int64_t position)
{
    const auto p = static_cast<std::size_t>(position);
    return p > 0 && p < text.size() && isHigh(text[p - 1]) && isLow(text[p]);
}

std::int64_t codePoints(std::u16string_view text)
{
    std::int64_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        count += insidePair(text, static_cast<std::int64_t>(i)) ? 0 : 1;
    }
    return count;
}

void checkUnit(std::u16string_view text, Unit unit)
{
    const auto size = static_cast<std::int64_t>(text.size());
    const std::int64_t length = offsets::lengthIn(text, unit);
    check(length == (unit == Unit::utf16 ? size : codePoints(text)), "length in the unit is wrong");
    check(offsets::toApplication(text, -1, unit) == 0 &&
              offsets::toApplication(text, size + 1, unit) == length,
          "a position off the text is not clamped");
    check(offsets::fromApplication(text, -1, unit) == 0 &&
              offsets::fromApplication(text, length + 1, unit) == size,
          "an offset off the text is not clamped");
    if (text.size() > kEveryPositionUpTo) {
        return;
    }
    std::int64_t previous = 0;
    for (std::int64_t position = 0; position <= size; ++position) {
        const std::int64_t offset = offsets::toApplication(text, position, unit);
        check(offset >= 0 && offset <= length, "offset past the application's length");
        check(offset >= previous, "offsets out of order");
        previous = offset;
        const std::int64_t back = offsets::fromApplication(text, offset, unit);
        check(!insidePair(text, back), "a position inside a surrogate pair");
        check(back == (insidePair(text, position) ? position + 1 : position),
              "a position does not come back as itself or its character's end");
    }
    previous = 0;
    for (std::int64_t offset = 0; offset <= length; ++offset) {
        const std::int64_t position = offsets::fromApplication(text, offset, unit);
        check(position >= previous && position <= size, "positions out of order or past the text");
        check(unit == Unit::utf16 || !insidePair(text, position), "a code point offset inside a pair");
        // Only a UTF-16 offset can fall inside a pair: it then means the whole character.
        check(offsets::toApplication(text, position, unit) ==
                  (insidePair(text, position) ? offset + 1 : offset),
              "an offset does not come back as itself");
        previous = position;
    }
}

std::u16string padded(std::u16string_view clean)
{
    std::u16string text;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        text.push_back(clean[i]);
        if (i + 1 < clean.size() && isHigh(clean[i]) && isLow(clean[i + 1])) {
            text.push_back(clean[++i]);
            text.push_back(u'\uFEFF');
        }
    }
    return text;
}

}  // namespace

// Layout: a character count (8 bytes), a hint (1), then the text's UTF-16 units.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 9) {
        return 0;
    }
    std::int64_t characterCount = 0;
    std::memcpy(&characterCount, data, sizeof characterCount);
    const std::optional<Unit> hint =
        data[8] % 3 == 0 ? std::nullopt
                         : std::optional<Unit>(data[8] % 3 == 1 ? Unit::codePoint : Unit::utf16);
    std::u16string text((size - 9) / 2, u'\0');
    std::memcpy(text.data(), data + 9, text.size() * 2);

    checkUnit(text, Unit::codePoint);
    checkUnit(text, Unit::utf16);

    const std::int64_t points = codePoints(text);
    const auto units = static_cast<std::int64_t>(text.size());
    if (data[8] >= 0x80) {
        characterCount = data[8] % 2 == 0 ? points : units;  // the counts an application reports
    }
    const Unit unit = offsets::detectUnit(text, characterCount, hint);
    if (points != units && characterCount == units) {
        check(unit == Unit::utf16, "a count of UTF-16 units not told as such");
    } else if (points != units && characterCount == points) {
        check(unit == Unit::codePoint, "a count of code points not told as such");
    } else {
        check(unit == hint.value_or(Unit::codePoint), "no decisive count, yet not the hint");
    }

    const auto clean =
        qm::fuzz::linearIn(kName, "withoutSurrogatePadding", text,
                           [](const std::u16string& t) { return offsets::withoutSurrogatePadding(t); });
    bool hasPair = false;
    bool everyPairMarked = true;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (isHigh(text[i]) && isLow(text[i + 1])) {
            hasPair = true;
            everyPairMarked = everyPairMarked && i + 2 < text.size() && text[i + 2] == u'\uFEFF';
            i += 2;
        }
    }
    check(clean.has_value() == (hasPair && everyPairMarked), "padding told wrongly");
    if (clean) {
        check(padded(*clean) == text, "the marks put back do not give the text");
        check(static_cast<std::int64_t>(clean->size()) == points,
              "the clean text's units are not the padded text's code points");
    }
    return 0;
}
