#pragma once

#include <cstdint>

#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/KeyEventFlags.h"

// The program's own keys, as the keyboards decode them (Super is the flag
// Control, Alt the flag Option, Ctrl the flag Command). Every keyboard, the
// key dispatcher and the shortcut recorder take them from here.
//
// Super and Alt together: the desktops bind Super with Space (GNOME and
// IBus switch the input source with it) and Super with the digits (GNOME
// Shell and KDE Plasma switch to the application pinned there), and Alt
// with Space (GNOME's window menu, Plasma's launcher); none of GNOME Shell,
// mutter, GNOME's settings daemon, IBus or Plasma binds Super+Alt with Space
// or with 1 to 6.
namespace qm::ShortcutKeys {

struct Shortcut {
    std::uint16_t keyCode;
    EventFlags modifiers;  // of KeyEventFlags::modifiers, exactly
};

inline constexpr EventFlags superAlt = KeyEventFlags::control | KeyEventFlags::alternate;

// Shows the suggestions at the caret.
inline constexpr Shortcut summon{KeyCode::space, superAlt};
// Opens the AI prompt.
inline constexpr Shortcut aiPrompt{KeyCode::space, superAlt | KeyEventFlags::shift};
// Switches the suggestions off, and on again, in the application in front.
inline constexpr Shortcut mute{KeyCode::zero, KeyEventFlags::control};
// Held with a digit 1 to 6, picks a suggestion, until the person records
// other modifiers (the Shortcuts page).
inline constexpr EventFlags defaultPickModifiers = superAlt;

}  // namespace qm::ShortcutKeys
