#include "platform/linux/keyboard/X11GrabPolicy.h"

#include <array>

#include <X11/Xlib.h>

#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/XkbKeyCodes.h"
#include "platform/linux/keyboard/XkbKeyDecoder.h"

namespace qm {

namespace {

constexpr std::array<std::uint16_t, 2> kTerminators{KeyCode::space, KeyCode::returnKey};
constexpr std::array<std::uint16_t, 2> kSuggestionKeys{KeyCode::tab, KeyCode::returnKey};
constexpr std::array<std::uint16_t, 6> kPickKeys{KeyCode::one,  KeyCode::two,  KeyCode::three,
                                                 KeyCode::four, KeyCode::five, KeyCode::six};

// What typing holds down beside the locks: Shift, AltGr (Mod5), both.
constexpr std::array<unsigned int, 4> kTypingModifiers{0, ShiftMask, Mod5Mask, ShiftMask | Mod5Mask};

// The X modifiers of platform flags, as the keyboard decodes them (Ctrl is
// Command, Super is Control, Alt is Option).
unsigned int xModifiers(EventFlags flags)
{
    unsigned int modifiers = 0;
    modifiers |= (flags & KeyEventFlags::shift) != 0 ? ShiftMask : 0;
    modifiers |= (flags & KeyEventFlags::command) != 0 ? ControlMask : 0;
    modifiers |= (flags & KeyEventFlags::control) != 0 ? Mod4Mask : 0;
    modifiers |= (flags & KeyEventFlags::alternate) != 0 ? Mod1Mask : 0;
    return modifiers;
}

}  // namespace

X11GrabPolicy::X11GrabPolicy(void* display, unsigned long rootWindow, const XkbKeyDecoder& decoder)
    : grabs_(display, rootWindow), decoder_(decoder)
{
}

bool X11GrabPolicy::apply(SwallowableKeys keys, bool secure)
{
    if (keys.reasons() == reasons_ && keys.pickModifiers() == pickModifiers_ && secure == secure_)
        [[likely]] {
        return false;
    }
    reasons_ = keys.reasons();
    pickModifiers_ = keys.pickModifiers();
    secure_ = secure;
    return rebuild();
}

void X11GrabPolicy::setLocks(unsigned int locks)
{
    locks_ = locks;
    rebuild();
}

void X11GrabPolicy::removeAll()
{
    grabs_.removeAll();
}

bool X11GrabPolicy::rebuild()
{
    const bool before = grabs_.anyFreezes();
    const SwallowableKeys keys(reasons_, 0, pickModifiers_);
    wanted_.clear();
    const auto add = [this](std::uint16_t key, unsigned int modifiers, bool freezes) {
        if (const auto xKey = XkbKeyCodes::xKeyCode(key)) {
            wanted_.push_back({*xKey, modifiers, freezes});
        }
    };
    const auto addTyped = [this](std::uint32_t xKey) {
        for (const unsigned int modifiers : kTypingModifiers) {
            wanted_.push_back({xKey, modifiers, true});
        }
    };
    const auto addAll = [&](const auto& virtualKeys) {
        for (const std::uint16_t key : virtualKeys) {
            if (const auto xKey = XkbKeyCodes::xKeyCode(key)) {
                addTyped(*xKey);
            }
        }
    };
    if (secure_) {
        // Nothing of what is typed may be looked at, let alone held back.
    } else if (keys.has(SwallowableKeys::everyTypingKey) || keys.has(SwallowableKeys::suggestionSpace)) {
        if (typingKeysStale_) {
            typingKeys_ = decoder_.typingKeys();
            typingKeysStale_ = false;
        }
        for (const std::uint32_t xKey : typingKeys_) {
            addTyped(xKey);
        }
    } else {
        if (keys.has(SwallowableKeys::triggerCanComplete)) {
            addAll(kTerminators);
        }
        if (keys.has(SwallowableKeys::suggestionsShowing)) {
            addAll(kSuggestionKeys);
            for (const std::uint16_t key : kPickKeys) {
                add(key, xModifiers(pickModifiers_), true);
            }
        }
    }
    if (!secure_ && keys.has(SwallowableKeys::caretMoves)) {
        addAll(SwallowableKeys::caretKeys);
    }
    if (!secure_ && keys.has(SwallowableKeys::shortcuts)) {
        // Held back always, so they never freeze the keyboard: the press is
        // ours alone, and typed again when the road lets it pass.
        for (const SwallowableKeys::Shortcut& shortcut : SwallowableKeys::shortcutKeys) {
            add(shortcut.keyCode, xModifiers(shortcut.modifiers), false);
        }
    }
    grabs_.grabOnly(wanted_, locks_);
    return grabs_.anyFreezes() != before;
}

}  // namespace qm
