/*
 * Turns a client's surrounding text and its cursor and anchor positions, whose unit the client
 * does not state, into UTF-16 offsets. decode tries bytes, characters and UTF-16 in turn through
 * read, which asks byteOffset to place both positions; a unit that cannot place both is dropped. A
 * UTF-16 fit is also dropped where it lands exactly where the characters fit did. When several
 * different fits remain, sharedTail scores each against what was typed. A sole winner becomes
 * unit_, which is kept across calls and decides later reports that stay ambiguous.
 */
#include "platform/linux/ibus/IBusSurroundingTextDecoder.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/Text.h"

namespace qm {

namespace {

bool isContinuationByte(char byte)
{
    // A continuation byte has the bit pattern 10xxxxxx, so a position on one would split a
    // character.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The byte offset a position means in one reading; nothing when it cannot be one.
std::optional<std::size_t> byteOffset(std::string_view utf8, std::uint32_t position,
                                      IBusSurroundingTextDecoder::Unit unit)
{
    // A byte position is taken as it is when it lies within the text or at its end and starts a
    // character. For example, in "é!" (bytes C3 A9 21), position 1 is refused and position 2 is
    // accepted.
    if (unit == IBusSurroundingTextDecoder::Unit::bytes) {
        if (position > utf8.size() || (position < utf8.size() && isContinuationByte(utf8[position]))) {
            return std::nullopt;
        }
        return position;
    }
    // The other units walk the text one character at a time. Each character counts one, and a
    // four-byte character counts two in UTF-16, until the count reaches the position.
    std::size_t offset = 0;
    std::uint32_t counted = 0;
    while (counted < position) {
        // A position past the last character fits no reading.
        if (offset >= utf8.size()) {
            return std::nullopt;
        }
        // A four-byte sequence is two UTF-16 units.
        const bool pair = (static_cast<unsigned char>(utf8[offset]) & 0xF8) == 0xF0;
        counted += unit == IBusSurroundingTextDecoder::Unit::utf16 && pair ? 2 : 1;
        ++offset;
        while (offset < utf8.size() && isContinuationByte(utf8[offset])) {
            ++offset;
        }
    }
    // With one emoji (four bytes) first, UTF-16 position 1 counts to 2 after the emoji, so it is
    // refused; position 2 gives byte offset 4.
    if (counted != position) {
        return std::nullopt;  // between the two halves of a pair
    }
    return offset;
}

struct Reading {
    std::size_t caret = 0;
    std::size_t anchor = 0;
};

std::optional<Reading> read(std::string_view utf8, std::uint32_t cursor, std::uint32_t anchor,
                            IBusSurroundingTextDecoder::Unit unit)
{
    // Both positions must fit the same unit, or that unit is ruled out for this report.
    const auto caretBytes = byteOffset(utf8, cursor, unit);
    const auto anchorBytes = byteOffset(utf8, anchor, unit);
    if (!caretBytes || !anchorBytes) {
        return std::nullopt;
    }
    return Reading{*caretBytes, *anchorBytes};
}

// How many code points the text before the caret shares with the end of what was typed.
std::size_t sharedTail(std::string_view beforeCaret, std::string_view typed)
{
    std::size_t shared = 0;
    std::size_t points = 0;
    // Compares bytes from the end and counts a code point only at a matched lead or ASCII byte,
    // which is compared last, so a character counts only when it matches whole. For example, "xab"
    // against "zab" gives 2.
    while (shared < beforeCaret.size() && shared < typed.size() &&
           beforeCaret[beforeCaret.size() - 1 - shared] == typed[typed.size() - 1 - shared]) {
        if (!isContinuationByte(typed[typed.size() - 1 - shared])) {
            ++points;
        }
        ++shared;
    }
    return points;
}

}  // namespace

std::optional<IBusSurroundingText> IBusSurroundingTextDecoder::decode(std::string_view utf8,
                                                                      std::uint32_t cursor,
                                                                      std::uint32_t anchor,
                                                                      std::u16string_view typedBeforeCaret)
{
    // Invalid UTF-8 is refused before any offset walk.
    if (!text::isValidUtf8(utf8)) {
        return std::nullopt;
    }
    struct Fit {
        Unit unit;
        Reading reading;
    };
    std::vector<Fit> fits;
    // The order matters: UTF-16 is compared with the characters fit just pushed, so where no
    // four-byte character comes before either position, only the characters fit is kept.
    for (const Unit unit : {Unit::bytes, Unit::characters, Unit::utf16}) {
        const auto reading = read(utf8, cursor, anchor, unit);
        // UTF-16 units are characters until a pair comes before the caret.
        const bool asCharacters =
            unit == Unit::utf16 && !fits.empty() && fits.back().unit == Unit::characters && reading &&
            fits.back().reading.caret == reading->caret && fits.back().reading.anchor == reading->anchor;
        if (reading && !asCharacters) {
            fits.push_back({unit, *reading});
        }
    }
    // No unit places both positions, for example a cursor past the text's end in bytes and so in
    // every unit.
    if (fits.empty()) {
        return std::nullopt;
    }
    const auto sameAsFirst = [&fits](const Fit& fit) {
        return fit.reading.caret == fits.front().reading.caret &&
               fit.reading.anchor == fits.front().reading.anchor;
    };
    std::optional<Reading> chosen;
    if (fits.size() == 1) {
        // A single fit settles the unit and is remembered for later ambiguous reports.
        unit_ = fits.front().unit;
        chosen = fits.front().reading;
    } else if (std::all_of(fits.begin(), fits.end(), sameAsFirst)) {
        // All fits give the same offsets, so the result does not depend on the unit, and nothing
        // is learned: unit_ stays as it was.
        chosen = fits.front().reading;
    } else {
        // The reading whose text before the caret ends with most of what was
        // typed, when one does alone.
        const std::string typed = text::toUtf8(typedBeforeCaret);
        std::size_t best = 0;
        std::size_t bestCount = 0;
        std::optional<Unit> bestUnit;
        for (const Fit& fit : fits) {
            const std::size_t tail = sharedTail(utf8.substr(0, fit.reading.caret), typed);
            // !bestUnit takes the first fit even when its tail is 0.
            if (tail > best || !bestUnit) {
                best = tail;
                bestCount = 1;
                bestUnit = fit.unit;
            } else if (tail == best) {
                ++bestCount;
            }
        }
        // Only a sole best with a tail above zero teaches the unit; a tie or no match leaves unit_
        // as it was.
        if (bestCount == 1 && best > 0) {
            unit_ = bestUnit;
        }
        // Uses the known unit, else bytes; if that unit did not fit this report, the first fit in
        // the order bytes, characters, UTF-16 is used.
        const Unit wanted = unit_.value_or(Unit::bytes);
        const auto it =
            std::find_if(fits.begin(), fits.end(), [wanted](const Fit& fit) { return fit.unit == wanted; });
        chosen = (it != fits.end() ? *it : fits.front()).reading;
    }
    if (!chosen) {
        return std::nullopt;
    }
    IBusSurroundingText result;
    result.text = text::toUtf16(utf8);
    // The chosen byte offsets become UTF-16 unit counts whichever unit they were read in.
    result.caret = text::utf16Length(utf8.substr(0, chosen->caret));
    result.anchor = text::utf16Length(utf8.substr(0, chosen->anchor));
    return result;
}

}  // namespace qm
