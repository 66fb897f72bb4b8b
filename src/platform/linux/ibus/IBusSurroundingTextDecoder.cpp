#include "platform/linux/ibus/IBusSurroundingTextDecoder.h"

#include <algorithm>
#include <string>

#include "base/Text.h"

namespace qm {

namespace {

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The byte offset a position means in one reading; nothing when it cannot be one.
std::optional<std::size_t> byteOffset(std::string_view utf8, std::uint32_t position,
                                      IBusSurroundingTextDecoder::Unit unit)
{
    if (unit == IBusSurroundingTextDecoder::Unit::bytes) {
        if (position > utf8.size() || (position < utf8.size() && isContinuationByte(utf8[position]))) {
            return std::nullopt;
        }
        return position;
    }
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < position; ++i) {
        if (offset >= utf8.size()) {
            return std::nullopt;
        }
        ++offset;
        while (offset < utf8.size() && isContinuationByte(utf8[offset])) {
            ++offset;
        }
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
    if (!text::isValidUtf8(utf8)) {
        return std::nullopt;
    }
    const auto asBytes = read(utf8, cursor, anchor, Unit::bytes);
    const auto asCharacters = read(utf8, cursor, anchor, Unit::characters);
    std::optional<Reading> chosen;
    if (asBytes && !asCharacters) {
        unit_ = Unit::bytes;
        chosen = asBytes;
    } else if (asCharacters && !asBytes) {
        unit_ = Unit::characters;
        chosen = asCharacters;
    } else if (asBytes && asCharacters) {
        if (asBytes->caret == asCharacters->caret && asBytes->anchor == asCharacters->anchor) {
            chosen = asBytes;
        } else {
            const std::string typed = text::toUtf8(typedBeforeCaret);
            const std::size_t bytesTail = sharedTail(utf8.substr(0, asBytes->caret), typed);
            const std::size_t charactersTail = sharedTail(utf8.substr(0, asCharacters->caret), typed);
            if (bytesTail != charactersTail) {
                unit_ = bytesTail > charactersTail ? Unit::bytes : Unit::characters;
            }
            chosen = unit_.value_or(Unit::bytes) == Unit::bytes ? asBytes : asCharacters;
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    IBusSurroundingText result;
    result.text = text::toUtf16(utf8);
    result.caret = text::utf16Length(utf8.substr(0, chosen->caret));
    result.anchor = text::utf16Length(utf8.substr(0, chosen->anchor));
    return result;
}

}  // namespace qm
