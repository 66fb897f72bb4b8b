/*
 * Gives names to the platform's virtual key codes, which keyboards and ShortcutKeys compare
 * against KeyEvent::keyCode(), as one compile-time 16-bit constant per key.
 */
#pragma once

#include <cstdint>

// Virtual key codes: the physical key, independent of the keyboard layout, as
// the platform numbers them (the letters and digits at their US positions).
namespace qm::KeyCode {

// Zero is also the key code of a default-constructed KeyEvent, so an event built without
// setKeyCode reads as this key.
inline constexpr std::uint16_t a = 0;  // also the key that synthetic text is sent with
inline constexpr std::uint16_t s = 1;
inline constexpr std::uint16_t d = 2;
inline constexpr std::uint16_t c = 8;
inline constexpr std::uint16_t v = 9;
inline constexpr std::uint16_t x = 7;
inline constexpr std::uint16_t z = 6;
// The codes do not follow the digits' order (six is 22, five is 23, nine is 25, zero is 29), so a
// digit's key must be looked up by name, never computed as an offset from one.
inline constexpr std::uint16_t one = 18;
inline constexpr std::uint16_t two = 19;
inline constexpr std::uint16_t three = 20;
inline constexpr std::uint16_t four = 21;
inline constexpr std::uint16_t six = 22;
inline constexpr std::uint16_t five = 23;
inline constexpr std::uint16_t equal = 24;
inline constexpr std::uint16_t nine = 25;
inline constexpr std::uint16_t seven = 26;
inline constexpr std::uint16_t minus = 27;
inline constexpr std::uint16_t eight = 28;
inline constexpr std::uint16_t zero = 29;
inline constexpr std::uint16_t slash = 44;

// Return and the keypad's Enter are distinct codes (36 and 76), so a test meant to match either
// must check both.
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t deleteKey = 51;  // backspace
inline constexpr std::uint16_t escape = 53;
// The modifier keys from rightCommand through function take the unbroken run 54 to 63.
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t command = 55;
inline constexpr std::uint16_t shift = 56;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t option = 58;
inline constexpr std::uint16_t control = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t rightControl = 62;
inline constexpr std::uint16_t function = 63;
inline constexpr std::uint16_t keypadEnter = 76;
inline constexpr std::uint16_t home = 115;
inline constexpr std::uint16_t pageUp = 116;
inline constexpr std::uint16_t forwardDelete = 117;
inline constexpr std::uint16_t end = 119;
inline constexpr std::uint16_t pageDown = 121;
// The four arrows take the unbroken run 123 to 126.
inline constexpr std::uint16_t leftArrow = 123;
inline constexpr std::uint16_t rightArrow = 124;
inline constexpr std::uint16_t downArrow = 125;
inline constexpr std::uint16_t upArrow = 126;

}  // namespace qm::KeyCode
