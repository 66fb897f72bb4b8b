#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/keyboard/KeyEvent.h"

namespace qm {

// IBus keys as the program's key events. IBus hands an engine the keysym the
// client's layout made of the key (keyval), the key's evdev code and the
// modifier state; the virtual key code and flags follow the X11 keyboard's
// (Ctrl is Command, Super is Control, Alt and AltGr are Option), and a press
// carries the text its keysym types.
struct IBusKeyMapping {
    IBusKeyMapping() = delete;

    // The X11 keyboard's number for a key the platform has no code for: the
    // same here, so that both backends give such a key the same code.
    static constexpr std::uint16_t unknownKeyBase = 0x100;

    static KeyEvent keyEvent(std::uint32_t keyval, std::uint32_t keycode, std::uint32_t state);

    // The text a press types, when no shortcut modifier (Ctrl, Alt, Super)
    // is held: the character the person typed. The engine commits it rather
    // than pass the key, which the client would read again with the
    // modifiers of the moment it arrives. Nothing for keys that type no
    // text or a control character (Return, Tab, BackSpace, Escape).
    static std::optional<std::u16string> typedText(std::uint32_t keyval, std::uint32_t state);
    // How many keys after this keysym the client may take into a sequence
    // it composes (a dead key and a letter, Compose and up to three
    // characters); 0 for keys that begin none.
    static int composedKeysAfter(std::uint32_t keyval);
    // Whether the keysym is a modifier's (including AltGr and the other level
    // shifts, whatever key the layout puts them on).
    static bool isModifier(std::uint32_t keyval);

    // The evdev code IBus gives with a key of this virtual key code (for keys
    // the engine sends itself).
    static std::uint32_t evdevCode(std::uint16_t virtualKeyCode);
    // The keysym a key the engine sends itself stands for (the named keys,
    // and the letters shortcuts use), nothing for others; and the IBus state
    // of its flags.
    static std::optional<std::uint32_t> keyval(std::uint16_t virtualKeyCode);
    static std::uint32_t state(EventFlags flags, bool release);
};

}  // namespace qm
