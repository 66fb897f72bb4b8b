// Arbitrary bytes, caret and anchor through the decoder of an IBus client's
// surrounding text: no crash; an answer exactly when the text is UTF-8 and one
// of the three readings (bytes, characters, UTF-16 units) puts both ends on a
// character's boundary; then the text is the UTF-16 of those bytes and both
// ends come from the same reading. A caret at a byte boundary, with what was
// typed being the text before it, reads back as that boundary (GNOME Shell's
// bytes), and a decoder that learnt a unit keeps all of the above.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzBudget.h"
#include "base/Text.h"
#include "platform/linux/ibus/IBusSurroundingTextDecoder.h"

namespace {

constexpr const char* kName = "IBusSurroundingTextDecoderFuzzer";
using Unit = qm::IBusSurroundingTextDecoder::Unit;

void check(bool condition, const char* what)
{
    qm::fuzz::check(kName, condition, what);
}

// The byte and UTF-16 offsets of every code point boundary of valid UTF-8.
struct Boundaries {
    std::vector<std::size_t> bytes;
    std::vector<std::size_t> utf16;

    explicit Boundaries(std::string_view utf8)
    {
        std::size_t units = 0;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            const auto byte = static_cast<unsigned char>(utf8[i]);
            if ((byte & 0xC0) == 0x80) {
                continue;
            }
            bytes.push_back(i);
            utf16.push_back(units);
            units += (byte & 0xF8) == 0xF0 ? 2 : 1;
        }
        bytes.push_back(utf8.size());
        utf16.push_back(units);
    }

    // The UTF-16 offset `position` means in `unit`; nothing off a boundary.
    std::optional<std::size_t> inUtf16(std::uint32_t position, Unit unit) const
    {
        const std::vector<std::size_t>& counted = unit == Unit::bytes ? bytes : utf16;
        if (unit == Unit::characters) {
            return position < utf16.size() ? std::optional<std::size_t>(utf16[position]) : std::nullopt;
        }
        for (std::size_t k = 0; k < counted.size(); ++k) {
            if (counted[k] == position) {
                return utf16[k];
            }
        }
        return std::nullopt;
    }
};

std::uint32_t readPosition(const std::uint8_t* data, std::size_t textSize)
{
    std::uint32_t raw = 0;
    std::memcpy(&raw, data, sizeof raw);
    // Mostly near the text, where the readings differ; now and then anything.
    return (raw & 0x80000000U) != 0 ? raw & 0x7FFFFFFFU : raw % static_cast<std::uint32_t>(textSize + 3);
}

void checkAnswer(std::string_view utf8, std::uint32_t cursor, std::uint32_t anchor,
                 const std::optional<qm::IBusSurroundingText>& answer)
{
    if (!qm::text::isValidUtf8(utf8)) {
        check(!answer, "text that is not UTF-8 was decoded");
        return;
    }
    const Boundaries boundaries(utf8);
    bool fits = false;
    bool answerFits = false;
    for (const Unit unit : {Unit::bytes, Unit::characters, Unit::utf16}) {
        const auto caret = boundaries.inUtf16(cursor, unit);
        const auto other = boundaries.inUtf16(anchor, unit);
        if (caret && other) {
            fits = true;
            answerFits = answerFits || (answer && answer->caret == *caret && answer->anchor == *other);
        }
    }
    check(answer.has_value() == fits, "an answer without a fitting reading, or none with one");
    if (answer) {
        check(answerFits, "caret and anchor do not come from one fitting reading");
        check(answer->text == qm::text::toUtf16(utf8), "the text is not the UTF-16 of the bytes");
    }
}

}  // namespace

// Layout: caret (4 bytes), anchor (4), typed length in bytes (1), typed, text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 9) {
        return 0;
    }
    const std::size_t typedSize = std::min<std::size_t>(data[8], size - 9);
    const std::string typedUtf8(reinterpret_cast<const char*>(data + 9), typedSize);
    const std::string utf8(reinterpret_cast<const char*>(data + 9 + typedSize), size - 9 - typedSize);
    const std::uint32_t cursor = readPosition(data, utf8.size());
    const std::uint32_t anchor = readPosition(data + 4, utf8.size());
    const std::u16string typed = qm::text::toUtf16(typedUtf8);

    qm::IBusSurroundingTextDecoder decoder;
    const auto first = qm::fuzz::linearIn(kName, "decode", utf8, [&](const std::string& text) {
        return qm::IBusSurroundingTextDecoder(decoder).decode(text, cursor, anchor, typed);
    });
    checkAnswer(utf8, cursor, anchor, first);
    // Again with what the first call learnt, and with the ends swapped.
    checkAnswer(utf8, cursor, anchor, decoder.decode(utf8, cursor, anchor, typed));
    checkAnswer(utf8, anchor, cursor, decoder.decode(utf8, anchor, cursor, typed));

    if (qm::text::isValidUtf8(utf8)) {
        const Boundaries boundaries(utf8);
        const std::size_t k = cursor % boundaries.bytes.size();
        const std::size_t byte = boundaries.bytes[k];
        const auto shell = qm::IBusSurroundingTextDecoder().decode(utf8, static_cast<std::uint32_t>(byte),
                                                                   static_cast<std::uint32_t>(byte),
                                                                   qm::text::toUtf16(utf8.substr(0, byte)));
        check(shell && shell->caret == boundaries.utf16[k] && shell->anchor == boundaries.utf16[k],
              "a byte caret with the text before it typed does not read as that boundary");
    }
    return 0;
}
