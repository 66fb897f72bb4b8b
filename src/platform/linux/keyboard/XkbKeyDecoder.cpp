#include "platform/linux/keyboard/XkbKeyDecoder.h"

#include <clocale>
#include <cstdlib>
#include <initializer_list>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>

#include "base/PlatformError.h"
#include "base/Text.h"
#include "platform/keyboard/XkbKeyCodes.h"

namespace qm {

namespace {

// The locale whose compose table applications use: LC_ALL, LC_CTYPE, LANG;
// en_US.UTF-8 when none is set, as "C" has no dead-key sequences.
std::string composeLocale()
{
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0' && std::string_view(value) != "C" &&
            std::string_view(value) != "POSIX") {
            return value;
        }
    }
    return "en_US.UTF-8";
}

std::u16string utf16(const char* utf8, int length)
{
    if (length <= 0) {
        return {};
    }
    return text::toUtf16(std::string_view(utf8, static_cast<std::size_t>(length)));
}

}  // namespace

XkbKeyDecoder::XkbKeyDecoder(xcb_connection_t* connection) : connection_(connection)
{
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                     nullptr)) {
        throw PlatformError("XkbKeyDecoder", 1, "the X server has no XKB");
    }
    deviceId_ = xkb_x11_get_core_keyboard_device_id(connection);
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (deviceId_ < 0 || context_ == nullptr || !reloadKeymap()) {
        xkb_context_unref(context_);
        throw PlatformError("XkbKeyDecoder", 2, "the X server's keymap cannot be read");
    }
    const std::string locale = composeLocale();
    composeTable_ = xkb_compose_table_new_from_locale(context_, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (composeTable_ == nullptr) {
        composeTable_ =
            xkb_compose_table_new_from_locale(context_, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    }
    if (composeTable_ != nullptr) {
        compose_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);
    }
}

XkbKeyDecoder::~XkbKeyDecoder()
{
    xkb_compose_state_unref(compose_);
    xkb_compose_table_unref(composeTable_);
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

bool XkbKeyDecoder::reloadKeymap()
{
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(context_, connection_, deviceId_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) {
        return false;
    }
    // The server's state is read only the first time. Later its state may be
    // ahead of the keys still waiting to be decoded (the typist already holds
    // the next key's AltGr), so the new keymap takes the state the event
    // stream has reached, which the state notifications keep moving on.
    xkb_state* state = state_ == nullptr ? xkb_x11_state_new_from_device(keymap, connection_, deviceId_)
                                         : xkb_state_new(keymap);
    if (state == nullptr) {
        xkb_keymap_unref(keymap);
        return false;
    }
    if (state_ == nullptr) {
        streamState_ = {
            .baseMods = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED) & 0xFF,
            .latchedMods = xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED) & 0xFF,
            .lockedMods = xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED) & 0xFF,
            .baseGroup = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_DEPRESSED),
            .latchedGroup = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_LATCHED),
            .lockedGroup = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_LOCKED),
        };
    } else {
        applyStreamState(state);
    }
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    // Looked up once per keymap rather than by name for every key.
    const auto maskOf = [keymap](std::initializer_list<const char*> names) {
        xkb_mod_mask_t mask = 0;
        for (const char* name : names) {
            const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
            if (index < 32) {
                mask |= xkb_mod_mask_t{1} << index;
            }
        }
        return mask;
    };
    flagMasks_ = {{{KeyEventFlags::shift, maskOf({XKB_MOD_NAME_SHIFT})},
                   {KeyEventFlags::alphaShift, maskOf({XKB_MOD_NAME_CAPS})},
                   {KeyEventFlags::command, maskOf({XKB_MOD_NAME_CTRL})},
                   {KeyEventFlags::control, maskOf({XKB_MOD_NAME_LOGO})},
                   {KeyEventFlags::alternate, maskOf({XKB_MOD_NAME_ALT, "Mod5"})}}};
    keys_.assign(static_cast<std::size_t>(xkb_keymap_max_keycode(keymap)) + 1, {});
    stateChanged();
    return true;
}

void XkbKeyDecoder::stateChanged()
{
    ++generation_;
    const xkb_mod_mask_t active = xkb_state_serialize_mods(state_, XKB_STATE_MODS_EFFECTIVE);
    flags_ = 0;
    for (const auto& [flag, mask] : flagMasks_) {
        if ((active & mask) != 0) {
            flags_ |= flag;
        }
    }
    // The eight core modifiers are the keymap's first eight, in X's order.
    coreModifiers_ = static_cast<std::uint32_t>(active) & 0xFF;
}

const XkbKeyDecoder::KeyInState& XkbKeyDecoder::keyInState(std::uint32_t xKeyCode)
{
    static const KeyInState none;
    if (xKeyCode >= keys_.size()) {
        return none;
    }
    KeyInState& key = keys_[xKeyCode];
    if (key.generation != generation_) {
        key.generation = generation_;
        key.keysym = xkb_state_key_get_one_sym(state_, xKeyCode);
        char buffer[64];
        const int length = xkb_state_key_get_utf8(state_, xKeyCode, buffer, sizeof buffer);
        key.text = length < static_cast<int>(sizeof buffer) ? utf16(buffer, length) : std::u16string{};
    }
    return key;
}

void XkbKeyDecoder::setServerState(std::uint8_t baseMods, std::uint8_t latchedMods, std::uint8_t lockedMods,
                                   std::int16_t baseGroup, std::int16_t latchedGroup,
                                   std::int16_t lockedGroup)
{
    // Groups are signed on the wire (a latched group may be negative); xkbcommon
    // takes them as unsigned and wraps them itself.
    streamState_ = {
        .baseMods = baseMods,
        .latchedMods = latchedMods,
        .lockedMods = lockedMods,
        .baseGroup = static_cast<std::uint32_t>(baseGroup),
        .latchedGroup = static_cast<std::uint32_t>(latchedGroup),
        .lockedGroup = static_cast<std::uint32_t>(lockedGroup),
    };
    applyStreamState(state_);
    stateChanged();
}

void XkbKeyDecoder::applyStreamState(xkb_state* state) const
{
    xkb_state_update_mask(state, streamState_.baseMods, streamState_.latchedMods, streamState_.lockedMods,
                          streamState_.baseGroup, streamState_.latchedGroup, streamState_.lockedGroup);
}

XkbKeyDecoder::Decoded XkbKeyDecoder::press(std::uint32_t xKeyCode)
{
    Decoded decoded = release(xKeyCode);
    if (decoded.isModifier) {
        return decoded;
    }
    const KeyInState& key = keyInState(xKeyCode);
    if (compose_ != nullptr && xkb_compose_state_feed(compose_, key.keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(compose_)) {
        case XKB_COMPOSE_COMPOSING:
            return decoded;
        case XKB_COMPOSE_COMPOSED: {
            char buffer[64];
            const int length = xkb_compose_state_get_utf8(compose_, buffer, sizeof buffer);
            decoded.text =
                length < static_cast<int>(sizeof buffer) ? utf16(buffer, length) : std::u16string{};
            xkb_compose_state_reset(compose_);
            return decoded;
        }
        case XKB_COMPOSE_CANCELLED:
            // Applications drop the key that breaks a sequence.
            xkb_compose_state_reset(compose_);
            return decoded;
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    decoded.text = key.text;
    return decoded;
}

XkbKeyDecoder::Decoded XkbKeyDecoder::release(std::uint32_t xKeyCode) const
{
    Decoded decoded;
    decoded.virtualKeyCode = XkbKeyCodes::virtualKeyCode(xKeyCode);
    decoded.flags = flags();
    if (decoded.virtualKeyCode) {
        decoded.isModifier = XkbKeyCodes::isModifierKey(*decoded.virtualKeyCode);
        if (XkbKeyCodes::isNumericPadKey(*decoded.virtualKeyCode)) {
            decoded.flags |= KeyEventFlags::numericPad;
        }
    }
    return decoded;
}

std::optional<XkbKeyDecoder::Stroke> XkbKeyDecoder::strokeFor(char32_t codePoint) const
{
    const xkb_keysym_t wanted = xkb_utf32_to_keysym(codePoint);
    if (wanted == XKB_KEY_NoSymbol) {
        return std::nullopt;
    }
    const xkb_layout_index_t layout = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap_);
    const xkb_keycode_t max = xkb_keymap_max_keycode(keymap_);
    for (xkb_level_index_t level = 0; level < 3; ++level) {
        for (xkb_keycode_t key = min; key <= max; ++key) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap_, key, layout, level, &syms) != 1 ||
                syms[0] != wanted) {
                continue;
            }
            // The modifiers that select this level on this key.
            xkb_mod_mask_t masks[8];
            const std::size_t count =
                xkb_keymap_key_get_mods_for_level(keymap_, key, layout, level, masks, std::size(masks));
            for (std::size_t i = 0; i < count; ++i) {
                // Only levels reached with Shift and Mod5 (AltGr) can be typed.
                if ((masks[i] & ~static_cast<xkb_mod_mask_t>(0x01 | 0x80)) == 0) {
                    return Stroke{key, masks[i]};
                }
            }
        }
    }
    return std::nullopt;
}

std::vector<std::uint32_t> XkbKeyDecoder::typingKeys() const
{
    const xkb_layout_index_t layout = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
    std::vector<std::uint32_t> keys;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap_); key <= xkb_keymap_max_keycode(keymap_); ++key) {
        const std::optional<std::uint16_t> virtualKey = XkbKeyCodes::virtualKeyCode(key);
        if (virtualKey && XkbKeyCodes::isModifierKey(*virtualKey)) {
            continue;
        }
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, key, layout, 0, &syms) != 1) {
            continue;
        }
        const xkb_keysym_t sym = syms[0];
        // The keypad types digits only with Num Lock, and rarely into a line: left out.
        const bool keypad = sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_9 && sym != XKB_KEY_KP_Enter;
        const bool dead = sym >= XKB_KEY_dead_grave && sym <= XKB_KEY_dead_greek;
        const bool typing =
            !keypad &&
            (dead || xkb_keysym_to_utf32(sym) >= 0x20 || sym == XKB_KEY_BackSpace || sym == XKB_KEY_Delete ||
             sym == XKB_KEY_Tab || sym == XKB_KEY_Return || sym == XKB_KEY_KP_Enter || sym == XKB_KEY_Escape);
        if (typing) {
            keys.push_back(key);
        }
    }
    return keys;
}

void XkbKeyDecoder::resetCompose()
{
    if (compose_ != nullptr) {
        xkb_compose_state_reset(compose_);
    }
}

}  // namespace qm
