/*
 * Translates Qt keyboard modifiers and key events into the platform's flags and characters. flags
 * maps each Qt modifier bit on its own, with Ctrl becoming command and Meta becoming control.
 */
#include "platform/qt/keyboard/QtKeyModifiers.h"

#include <QKeyEvent>
#include <QString>

namespace qm {

EventFlags QtKeyModifiers::flags(Qt::KeyboardModifiers modifiers)
{
    EventFlags flags = 0;
    if (modifiers & Qt::ShiftModifier) {
        flags |= KeyEventFlags::shift;
    }
    if (modifiers & Qt::ControlModifier) {
        flags |= KeyEventFlags::command;
    }
    if (modifiers & Qt::MetaModifier) {
        flags |= KeyEventFlags::control;
    }
    if (modifiers & Qt::AltModifier) {
        flags |= KeyEventFlags::alternate;
    }
    if (modifiers & Qt::KeypadModifier) {
        flags |= KeyEventFlags::numericPad;
    }
    return flags;
}

std::u16string QtKeyModifiers::charactersIgnoringModifiers(const QKeyEvent& event)
{
    const int key = event.key();
    // For printable ASCII keys, Qt reports letters by their uppercase codes. Without Shift they
    // are lowered by 32, so Key_Z becomes 'z'.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        char16_t character = static_cast<char16_t>(key);
        if (character >= u'A' && character <= u'Z' && !(event.modifiers() & Qt::ShiftModifier)) {
            character = static_cast<char16_t>(character + 32);
        }
        return std::u16string(1, character);
    }
    const QString text = event.text();
    // Other keys fall back to the typed text; empty text and control characters (below 0x20, or
    // DEL) give an empty result.
    if (text.isEmpty() || text.front().unicode() < 0x20 || text.front().unicode() == 0x7F) {
        return {};
    }
    // The UTF-16 units are copied as they are, so surrogate pairs stay intact.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

}  // namespace qm
