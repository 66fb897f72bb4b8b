#pragma once

#include <cstdint>
#include <optional>

#include "platform/keyboard/KeyEventFlags.h"

namespace qm {

// XKB key codes (the evdev code plus 8, as every X server on Linux and every
// Wayland keymap number them) against the platform's virtual key codes. The modifiers follow QtKeyModifiers:
// Ctrl is Command, Super is Control, Alt (and AltGr) is Option.
struct XkbKeyCodes {
    XkbKeyCodes() = delete;

    // Nothing for a key the platform has no code for.
    static std::optional<std::uint16_t> virtualKeyCode(std::uint32_t xKeyCode);
    static std::optional<std::uint32_t> xKeyCode(std::uint16_t virtualKeyCode);
    // Shift, Command, Option, Control, Caps Lock and Fn keys: they change flags and type nothing.
    static bool isModifierKey(std::uint16_t virtualKeyCode);
    // The arrows and the keypad, which carry the numeric-pad flag.
    static bool isNumericPadKey(std::uint16_t virtualKeyCode);
    // The flag a modifier key holds down (none for Caps Lock, Fn and other keys).
    static EventFlags modifierFlag(std::uint16_t virtualKeyCode);
};

}  // namespace qm
