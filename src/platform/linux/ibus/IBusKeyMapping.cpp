/*
 * Translates between IBus key reports (a keysym, an evdev code and an X-style modifier state) and
 * the program's KeyEvent, in both directions. keyEvent turns a modifier key into a flagsChanged
 * event and any other key into keyDown or keyUp, with text on a press. typedText,
 * composedKeysAfter and isModifier classify keysyms for the engine. evdevCode, keyval and state
 * build the IBus report for a key the engine sends itself. Both directions use the same mask
 * constants, so flagsOf and state map Ctrl to command, Super to control and Alt to alternate
 * alike.
 */
#include "platform/linux/ibus/IBusKeyMapping.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include <xkbcommon/xkbcommon.h>

#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/XkbKeyCodes.h"

namespace qm {

namespace {

// IBus's modifier bits (those of X).
constexpr std::uint32_t shiftMask = 1U << 0;
constexpr std::uint32_t lockMask = 1U << 1;
constexpr std::uint32_t controlMask = 1U << 2;
constexpr std::uint32_t mod1Mask = 1U << 3;  // Alt
constexpr std::uint32_t mod4Mask = 1U << 6;  // Super
constexpr std::uint32_t mod5Mask = 1U << 7;  // AltGr
constexpr std::uint32_t superMask = 1U << 26;
constexpr std::uint32_t releaseMask = 1U << 30;

// X numbers keys from the evdev code plus 8.
constexpr std::uint32_t xOffset = 8;

// Either bit of a pair sets the same flag: Super may come as mod4 or as superMask, and Alt as mod1
// or AltGr's mod5. For example, state 0x5 (shift and control) gives shift|command. Hyper, Meta and
// release set no flag here.
EventFlags flagsOf(std::uint32_t state)
{
    EventFlags flags = 0;
    if (state & shiftMask) {
        flags |= KeyEventFlags::shift;
    }
    if (state & lockMask) {
        flags |= KeyEventFlags::alphaShift;
    }
    if (state & controlMask) {
        flags |= KeyEventFlags::command;
    }
    if (state & (mod4Mask | superMask)) {
        flags |= KeyEventFlags::control;
    }
    if (state & (mod1Mask | mod5Mask)) {
        flags |= KeyEventFlags::alternate;
    }
    return flags;
}

// Used only in typedText's set of shortcut bits.
constexpr std::uint32_t hyperMask = 1U << 27;
constexpr std::uint32_t metaMask = 1U << 28;

// The character a keysym types; 0 for none. xkbcommon passes on whatever a
// Unicode keysym (0x1000000 plus the code point) holds, surrogates and
// numbers past Unicode too, which are no character.
std::uint32_t characterOf(std::uint32_t keysym)
{
    const std::uint32_t codePoint = xkb_keysym_to_utf32(keysym);
    // Turns surrogates and values past U+10FFFF into 0, so utf16 below only ever receives a scalar
    // value; xkb already gives 0 for a keysym with no character.
    return (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF ? 0 : codePoint;
}

// Above U+FFFF the code point is split into a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
// giving a high unit of 0xD800+0x3D = 0xD83D and a low unit of 0xDC00+0x200 = 0xDE00.
std::u16string utf16(std::uint32_t codePoint)
{
    std::u16string text;
    if (codePoint > 0xFFFF) {
        text.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
    } else {
        text.push_back(static_cast<char16_t>(codePoint));
    }
    return text;
}

}  // namespace

KeyEvent IBusKeyMapping::keyEvent(std::uint32_t keyval, std::uint32_t keycode, std::uint32_t state)
{
    // The release bit is the only thing that tells a release from a press.
    const bool press = (state & releaseMask) == 0;
    // Computed wide: a code past any evdev one (a client's nonsense) must not
    // wrap round to a known key's.
    const std::uint64_t xKeyCode = std::uint64_t{keycode} + xOffset;
    const std::optional<std::uint16_t> virtualKey =
        xKeyCode <= UINT32_MAX ? XkbKeyCodes::virtualKeyCode(static_cast<std::uint32_t>(xKeyCode))
                               : std::nullopt;
    // A key with no virtual code gets unknownKeyBase plus its X code, capped at UINT16_MAX: evdev
    // 200 gives X 208, which gives 0x100+208 = 464.
    const std::uint16_t keyCode = virtualKey.value_or(
        static_cast<std::uint16_t>(std::min<std::uint64_t>(unknownKeyBase + xKeyCode, UINT16_MAX)));
    KeyEvent event;
    event.setKeyCode(keyCode);
    EventFlags flags = flagsOf(state);
    if (virtualKey && XkbKeyCodes::isNumericPadKey(*virtualKey)) {
        flags |= KeyEventFlags::numericPad;
    }
    if (virtualKey && XkbKeyCodes::isModifierKey(*virtualKey)) {
        event.setType(KeyEventType::flagsChanged);
        // The state is the one before the key: the event says what it is after.
        const EventFlags flag = XkbKeyCodes::modifierFlag(*virtualKey);
        // On a press the key's own flag is added, and on a release it is cleared. So releasing the
        // only modifier held reports no flags, even though the state still carries that modifier's
        // bit.
        flags = press ? (flags | flag) : (flags & ~flag);
    } else {
        event.setType(press ? KeyEventType::keyDown : KeyEventType::keyUp);
        // Only a press carries text; a release, or a keysym that types no character, leaves the
        // string empty.
        const std::uint32_t codePoint = characterOf(keyval);
        if (press && codePoint != 0) {
            event.setUnicodeString(utf16(codePoint));
        }
    }
    event.setFlags(flags);
    return event;
}

// Shift and Caps Lock do not block text, because the keysym already reflects them; any shortcut
// bit or the release bit does. Characters below 0x20 (which includes 0 for no character) and those
// from 0x7F to 0x9F are rejected, so Return's 0x0D gives nothing.
std::optional<std::u16string> IBusKeyMapping::typedText(std::uint32_t keyval, std::uint32_t state)
{
    const std::uint32_t shortcut = controlMask | mod1Mask | mod4Mask | superMask | hyperMask | metaMask;
    if ((state & (shortcut | releaseMask)) != 0) {
        return std::nullopt;
    }
    const std::uint32_t codePoint = characterOf(keyval);
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) {
        return std::nullopt;
    }
    return utf16(codePoint);
}

int IBusKeyMapping::composedKeysAfter(std::uint32_t keyval)
{
    // Compose takes up to three more keys, a dead key takes one, and every other keysym takes
    // none. This relies on the dead-key keysyms from dead_grave to dead_greek being contiguous.
    if (keyval == XKB_KEY_Multi_key) {
        return 3;
    }
    return keyval >= XKB_KEY_dead_grave && keyval <= XKB_KEY_dead_greek ? 1 : 0;
}

bool IBusKeyMapping::isModifier(std::uint32_t keyval)
{
    // Shift, Control, Caps Lock, Meta, Alt, Super, Hyper; the level and
    // group shifts, latches and locks (AltGr among them); Num Lock.
    return (keyval >= XKB_KEY_Shift_L && keyval <= XKB_KEY_Hyper_R) ||
           (keyval >= XKB_KEY_ISO_Lock && keyval <= XKB_KEY_ISO_Level5_Lock) ||
           keyval == XKB_KEY_Mode_switch || keyval == XKB_KEY_Num_Lock;
}

std::uint32_t IBusKeyMapping::evdevCode(std::uint16_t virtualKeyCode)
{
    // A virtual code with no X code falls back to xOffset, so the result is 0.
    return XkbKeyCodes::xKeyCode(virtualKeyCode).value_or(xOffset) - xOffset;
}

std::optional<std::uint32_t> IBusKeyMapping::keyval(std::uint16_t virtualKeyCode)
{
    // Searched from the start, so the first matching entry wins; a code that is not listed gives
    // nullopt.
    static constexpr std::pair<std::uint16_t, std::uint32_t> keysyms[] = {
        {KeyCode::returnKey, XKB_KEY_Return},
        {KeyCode::keypadEnter, XKB_KEY_KP_Enter},
        {KeyCode::tab, XKB_KEY_Tab},
        {KeyCode::space, XKB_KEY_space},
        {KeyCode::deleteKey, XKB_KEY_BackSpace},
        {KeyCode::forwardDelete, XKB_KEY_Delete},
        {KeyCode::escape, XKB_KEY_Escape},
        {KeyCode::leftArrow, XKB_KEY_Left},
        {KeyCode::rightArrow, XKB_KEY_Right},
        {KeyCode::upArrow, XKB_KEY_Up},
        {KeyCode::downArrow, XKB_KEY_Down},
        {KeyCode::a, XKB_KEY_a},
        {KeyCode::s, XKB_KEY_s},
        {KeyCode::d, XKB_KEY_d},
        {KeyCode::c, XKB_KEY_c},
        {KeyCode::v, XKB_KEY_v},
        {KeyCode::x, XKB_KEY_x},
        {KeyCode::z, XKB_KEY_z},
    };
    for (const auto& [code, keysym] : keysyms) {
        if (code == virtualKeyCode) {
            return keysym;
        }
    }
    return std::nullopt;
}

std::uint32_t IBusKeyMapping::state(EventFlags flags, bool release)
{
    // Maps back only shift, command, control and alternate. Super goes as mod4 and Alt as mod1,
    // never as superMask or mod5, and Caps Lock and numeric-pad flags are not sent.
    std::uint32_t state = release ? releaseMask : 0;
    if (flags & KeyEventFlags::shift) {
        state |= shiftMask;
    }
    if (flags & KeyEventFlags::command) {
        state |= controlMask;
    }
    if (flags & KeyEventFlags::control) {
        state |= mod4Mask;
    }
    if (flags & KeyEventFlags::alternate) {
        state |= mod1Mask;
    }
    return state;
}

}  // namespace qm
