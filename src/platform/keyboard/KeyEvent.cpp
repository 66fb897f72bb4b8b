/*
 * Builds KeyEvents and works on their text: it fits a string into one event's fixed UTF-16 buffer
 * without splitting a surrogate pair, tests whether that text is typed text, converts it to UTF-8,
 * and splits long text into per-event chunks at character boundaries.
 */
#include "platform/keyboard/KeyEvent.h"

#include <algorithm>

#include "base/CharacterBreaks.h"
#include "base/Text.h"

namespace qm {

// Flags, text, source user data and pid stay zero, so isOurs() is false until the poster tags the
// event.
KeyEvent KeyEvent::keyboardEvent(KeyEventSourceState source, std::uint16_t keyCode, bool keyDown)
{
    KeyEvent event;
    event.type_ = keyDown ? KeyEventType::keyDown : KeyEventType::keyUp;
    event.keyCode_ = keyCode;
    event.sourceState_ = source;
    return event;
}

KeyEvent KeyEvent::tapDisabled(KeyEventType type)
{
    KeyEvent event;
    event.type_ = type;
    return event;
}

void KeyEvent::setUnicodeString(std::u16string_view text)
{
    std::size_t length = std::min(text.size(), maxTextLength);
    // Example: 21 units whose 20th unit (index 19) is a high surrogate keep 19 units; nothing is
    // dropped when the text already fits.
    if (length < text.size() && length > 0) {
        const char16_t last = text[length - 1];
        if (last >= 0xD800 && last <= 0xDBFF) {
            --length;  // a high surrogate whose partner was cut off
        }
    }
    std::copy_n(text.begin(), length, text_.begin());
    textLength_ = static_cast<std::uint8_t>(length);
}

std::string KeyEvent::text() const
{
    return text::toUtf8(unicodeString());
}

bool KeyEvent::typesText() const
{
    const std::u16string_view typed = unicodeString();
    return !typed.empty() && std::none_of(typed.begin(), typed.end(), [](char16_t unit) {
        return unit < u' ' || unit == u'\x7F' || (unit >= 0xF700 && unit <= 0xF8FF);
    });
}

std::vector<std::u16string> KeyEvent::unicodeStringChunks(std::u16string_view text)
{
    text::CharacterBreaks characters(text);
    std::vector<std::u16string> chunks;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t limit = std::min(text.size(), start + maxTextLength);
        std::size_t end = limit;
        if (limit < text.size()) {
            // The last character boundary at or before the limit.
            const std::size_t boundary = characters.preceding(limit + 1);
            // When no boundary lies past start, because one character is longer than 20 units, the
            // cut falls at the limit instead, so each pass still moves forward; empty text yields
            // no chunks.
            end = boundary > start ? boundary : limit;
            if (end == limit && end > start && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) {
                --end;  // one character longer than an event: cut between code points
            }
        }
        chunks.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return chunks;
}

}  // namespace qm
