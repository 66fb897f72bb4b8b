#pragma once

#include <cstdint>

#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/KeyEventFlags.h"
#include "platform/keyboard/ShortcutKeys.h"

namespace qm {

// Which key-downs the capture road may swallow next, and why: the intent a
// keyboard backend needs when it must decide before a key arrives whether it
// can still be taken away from the field (X11: a passive grab). A backend that
// hands every key to the callback before the field sees it needs none of this.
//
// A small value: the reasons as bits, the modifiers that pick a suggestion
// with a digit, and the order it was decided in (`sequence`, larger is
// newer), so that decisions made on two threads (the key's thread and the
// main thread) settle on the newest.
class SwallowableKeys {
public:
    enum Reason : std::uint8_t {
        // Space and Return: what was typed ends in a trigger that one of them completes.
        triggerCanComplete = 1 << 0,
        // Tab and Return, and the digits 1 to 6 held with the pick modifiers
        // (pickModifiers): suggestion chips or placeholders are showing.
        suggestionsShowing = 1 << 1,
        // Every typing key: a capture is opening (the keys typed meanwhile go
        // into the overlay) or the AI prompt takes what is typed.
        everyTypingKey = 1 << 2,
        // The summon, AI prompt and mute keys (shortcutKeys):
        // the road's own shortcuts, whatever else is showing.
        shortcuts = 1 << 3,
        // The keys that move the caret (caretKeys), alone or with Shift: the
        // AI prompt holds the whole keyboard, and these would move the
        // field's caret under its card.
        caretMoves = 1 << 4,
        // Space and the sentence punctuation (, . ! ? ; :) typed right after
        // a suggestion that ended in a space: the Space is dropped, the
        // punctuation replaces the space. A backend that cannot tell those
        // keys by their text holds every typing key for it.
        suggestionSpace = 1 << 5,
    };

    static constexpr std::uint16_t caretKeys[] = {
        KeyCode::leftArrow, KeyCode::rightArrow, KeyCode::upArrow,  KeyCode::downArrow,     KeyCode::home,
        KeyCode::end,       KeyCode::pageUp,     KeyCode::pageDown, KeyCode::forwardDelete,
    };

    // The shortcuts: the summon, the AI prompt and the mute (ShortcutKeys).
    using Shortcut = ShortcutKeys::Shortcut;
    static constexpr Shortcut shortcutKeys[] = {ShortcutKeys::summon, ShortcutKeys::aiPrompt,
                                                ShortcutKeys::mute};

    constexpr SwallowableKeys() = default;
    constexpr explicit SwallowableKeys(std::uint8_t reasons, std::uint64_t sequence = 0,
                                       EventFlags pickModifiers = 0)
        : reasons_(reasons), picks_(packModifiers(pickModifiers)), sequence_(sequence)
    {
    }

    constexpr std::uint8_t reasons() const { return reasons_; }
    // The modifiers (KeyEventFlags::modifiers bits) that, held with a digit 1
    // to 6 while suggestions show, pick one.
    constexpr EventFlags pickModifiers() const { return static_cast<EventFlags>(picks_) << modifierShift; }
    // The pick modifiers in four bits, as LatestSwallowableKeys keeps them.
    constexpr std::uint8_t packedPickModifiers() const { return picks_; }
    static constexpr EventFlags unpackModifiers(std::uint8_t packed)
    {
        return static_cast<EventFlags>(packed & 0xF) << modifierShift;
    }
    constexpr bool none() const { return reasons_ == 0; }
    constexpr bool has(Reason reason) const { return (reasons_ & reason) != 0; }
    constexpr std::uint64_t sequence() const { return sequence_; }

    // Whether a key-down of the virtual key `keyCode`, held with `modifiers`
    // (KeyEventFlags), may be swallowed. Every typing key: any key but a modifier.
    constexpr bool contains(std::uint16_t keyCode, EventFlags modifiers = 0) const
    {
        modifiers &= KeyEventFlags::modifiers;
        if (has(everyTypingKey) || has(suggestionSpace)) {
            return true;
        }
        if (has(caretMoves)) {
            for (const std::uint16_t key : caretKeys) {
                if (key == keyCode) {
                    return true;
                }
            }
        }
        const bool terminator = keyCode == KeyCode::space || keyCode == KeyCode::returnKey;
        if (has(triggerCanComplete) && terminator) {
            return true;
        }
        if (has(shortcuts)) {
            for (const Shortcut& shortcut : shortcutKeys) {
                if (shortcut.keyCode == keyCode && shortcut.modifiers == modifiers) {
                    return true;
                }
            }
        }
        if (!has(suggestionsShowing)) {
            return false;
        }
        const bool digit = keyCode == KeyCode::one || keyCode == KeyCode::two || keyCode == KeyCode::three ||
                           keyCode == KeyCode::four || keyCode == KeyCode::five || keyCode == KeyCode::six;
        return keyCode == KeyCode::tab || keyCode == KeyCode::returnKey ||
               (digit && modifiers == pickModifiers());
    }

    friend constexpr bool operator==(SwallowableKeys a, SwallowableKeys b)
    {
        return a.reasons_ == b.reasons_ && a.picks_ == b.picks_ && a.sequence_ == b.sequence_;
    }

private:
    // The four modifier bits are adjacent: Shift is the lowest.
    static constexpr int modifierShift = 17;
    static_assert(KeyEventFlags::shift == EventFlags{1} << modifierShift &&
                  KeyEventFlags::modifiers >> modifierShift == 0xF);
    static constexpr std::uint8_t packModifiers(EventFlags modifiers)
    {
        return static_cast<std::uint8_t>((modifiers & KeyEventFlags::modifiers) >> modifierShift);
    }

    std::uint8_t reasons_ = 0;
    std::uint8_t picks_ = 0;
    std::uint64_t sequence_ = 0;
};

}  // namespace qm
