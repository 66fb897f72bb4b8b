/*
 * Converts between UTF-16 positions and an application's text offsets, which count either UTF-16
 * units or code points. A code point here is any unit except a low surrogate that directly follows
 * a high one, so a lone surrogate counts as one character. detectUnit picks the unit from the
 * application's reported count, withoutSurrogatePadding strips the mark placed after each pair,
 * and toApplication and fromApplication map positions in both directions, clamping them to the
 * text.
 */
#include "platform/linux/accessibility/AtSpiOffsets.h"

#include <algorithm>

namespace qm::AtSpiOffsets {
namespace {

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::int64_t codePointCount(std::u16string_view text)
{
    std::int64_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A low surrogate right after a high one completes a pair that was already counted:
        // u"a\U0001F600" is three units but two code points.
        if (!(isLowSurrogate(text[i]) && i > 0 && isHighSurrogate(text[i - 1]))) {
            ++count;
        }
    }
    return count;
}

}  // namespace

AtSpiOffsetUnit detectUnit(std::u16string_view text, std::int64_t characterCount,
                           std::optional<AtSpiOffsetUnit> hint)
{
    const auto units = static_cast<std::int64_t>(text.size());
    const std::int64_t codePoints = codePointCount(text);
    // With no pair both counts are equal and the reported count tells nothing. With "a" plus one
    // pair (units 3, code points 2), a count of 3 means UTF-16 and a count of 2 means code points.
    if (units != codePoints) {
        if (characterCount == units) {
            return AtSpiOffsetUnit::utf16;
        }
        if (characterCount == codePoints) {
            return AtSpiOffsetUnit::codePoint;
        }
    }
    // Also reached when the reported count matches neither, as when the text changed between the
    // two reads.
    return hint.value_or(AtSpiOffsetUnit::codePoint);
}

std::optional<std::u16string> withoutSurrogatePadding(std::u16string_view text)
{
    constexpr char16_t padding = u'\uFEFF';
    std::u16string clean;
    bool padded = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        clean.push_back(text[i]);
        // After each complete pair the next unit must be U+FEFF. A single pair without it means
        // the text is not padded, and all the work is dropped.
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            clean.push_back(text[++i]);
            if (i + 1 >= text.size() || text[i + 1] != padding) {
                return std::nullopt;
            }
            // Skips the mark so that it is not copied into the clean text.
            ++i;
            padded = true;
        }
    }
    // A text with no pair at all also yields nullopt, so callers keep it unchanged.
    return padded ? std::optional<std::u16string>(std::move(clean)) : std::nullopt;
}

std::int64_t toApplication(std::u16string_view text, std::int64_t utf16, AtSpiOffsetUnit unit)
{
    const auto end = static_cast<std::size_t>(std::clamp<std::int64_t>(utf16, 0, std::ssize(text)));
    if (unit == AtSpiOffsetUnit::utf16) {
        // Text "a", high, low with utf16 2 lies between the halves, so end 3 is returned and the
        // whole character is counted.
        const bool insidePair =
            end > 0 && end < text.size() && isHighSurrogate(text[end - 1]) && isLowSurrogate(text[end]);
        return static_cast<std::int64_t>(insidePair ? end + 1 : end);
    }
    // A high surrogate alone before the position counts as its character,
    // which is the whole of it.
    return codePointCount(text.substr(0, end));
}

std::int64_t fromApplication(std::u16string_view text, std::int64_t offset, AtSpiOffsetUnit unit)
{
    if (unit == AtSpiOffsetUnit::utf16) {
        return std::clamp<std::int64_t>(offset, 0, std::ssize(text));
    }
    std::int64_t left = std::max<std::int64_t>(offset, 0);
    std::size_t position = 0;
    // Steps one character per offset. An offset beyond the text stops at its end: offset 5 in a
    // 3-unit text gives 3.
    while (left > 0 && position < text.size()) {
        const bool pair = isHighSurrogate(text[position]) && position + 1 < text.size() &&
                          isLowSurrogate(text[position + 1]);
        position += pair ? 2 : 1;
        --left;
    }
    return static_cast<std::int64_t>(position);
}

std::int64_t lengthIn(std::u16string_view text, AtSpiOffsetUnit unit)
{
    return unit == AtSpiOffsetUnit::utf16 ? std::ssize(text) : codePointCount(text);
}

std::int64_t insertionLength(std::string_view utf8, std::u16string_view utf16, AtSpiOffsetUnit unit)
{
    // For the code point unit the length returned is the UTF-8 byte count, not the code point
    // count: "é" gives 2.
    return unit == AtSpiOffsetUnit::utf16 ? std::ssize(utf16) : std::ssize(utf8);
}

}  // namespace qm::AtSpiOffsets
