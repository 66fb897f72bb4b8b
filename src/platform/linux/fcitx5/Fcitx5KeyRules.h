#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// What the fcitx5 addon decides each key by, inside fcitx5 and without asking
// the program: the keys the program last said may be taken (its swallowable
// keys' reasons, with the modifiers in X's bits), and what opens a trigger.
// A key it may take is held from the field until the program answers for it;
// every other key goes on at once. The program may be behind the person's
// typing: then a Space or Return that would complete a trigger the addon sees
// forming in the text it let through is held too, so that the program, once
// it has caught up, decides it. Header-only and free of the program's
// libraries (the addon includes it).
struct Fcitx5KeyRules {
    // The reasons' bits, as SwallowableKeys numbers them.
    static constexpr std::uint8_t triggerCanComplete = 1 << 0;
    static constexpr std::uint8_t suggestionsShowing = 1 << 1;
    static constexpr std::uint8_t everyTypingKey = 1 << 2;
    static constexpr std::uint8_t shortcuts = 1 << 3;
    static constexpr std::uint8_t suggestionSpace = 1 << 5;

    // X's modifier bits as fcitx5 gives them.
    static constexpr std::uint32_t shiftMask = 1U << 0;
    static constexpr std::uint32_t controlMask = 1U << 2;
    static constexpr std::uint32_t altMask = 1U << 3;
    static constexpr std::uint32_t superMask = 1U << 6;
    static constexpr std::uint32_t super2Mask = 1U << 26;
    static constexpr std::uint32_t modifierMask = shiftMask | controlMask | altMask | superMask;

    std::uint8_t reasons = 0;
    // Held with a digit 1 to 6 while suggestions show, they pick one.
    std::uint32_t pickState = 0;
    // Held with Space, or with Shift and Space: the summon and the AI prompt.
    std::uint32_t shortcutState = superMask | altMask;
    // Held with 0: the mute.
    std::uint32_t muteState = superMask;
    std::u32string lead = U"//";

    static std::uint32_t modifiers(std::uint32_t state)
    {
        return ((state & super2Mask) != 0 ? superMask : 0) | (state & modifierMask);
    }

    static bool isModifier(std::uint32_t keysym)
    {
        // Shift to Hyper; the level and group shifts and locks; Mode_switch, Num_Lock.
        return (keysym >= 0xffe1 && keysym <= 0xffee) || (keysym >= 0xfe01 && keysym <= 0xfe13) ||
               keysym == 0xff7e || keysym == 0xff7f;
    }

    static bool isTerminator(std::uint32_t keysym)
    {
        return keysym == 0x20 || keysym == 0xff0d || keysym == 0xff8d;  // space, Return, KP_Enter
    }

    // Space and the punctuation that replaces the space a suggestion ended with.
    static bool isSuggestionSpaceKey(std::uint32_t keysym)
    {
        // space , . ! ? ; :
        return keysym == 0x20 || keysym == 0x2c || keysym == 0x2e || keysym == 0x21 || keysym == 0x3f ||
               keysym == 0x3b || keysym == 0x3a;
    }

    // Whether the program said a press of this key may be taken.
    bool swallowable(std::uint32_t keysym, std::uint32_t evdevCode, std::uint32_t state) const
    {
        if (isModifier(keysym)) {
            return false;
        }
        const std::uint32_t held = modifiers(state);
        if ((reasons & everyTypingKey) != 0) {
            return true;
        }
        if ((reasons & triggerCanComplete) != 0 && isTerminator(keysym)) {
            return true;
        }
        if ((reasons & suggestionSpace) != 0 && isSuggestionSpaceKey(keysym)) {
            return true;
        }
        if ((reasons & shortcuts) != 0 &&
            ((keysym == 0x20 && (held == shortcutState || held == (shortcutState | shiftMask))) ||
             (evdevCode == 11 && held == muteState))) {
            return true;  // Space, Shift+Space; 0 (evdev KEY_0)
        }
        if ((reasons & suggestionsShowing) == 0) {
            return false;
        }
        const bool digit = evdevCode >= 2 && evdevCode <= 7;  // KEY_1 to KEY_6
        return keysym == 0xff09 || keysym == 0xfe20 || keysym == 0xff0d || keysym == 0xff8d ||
               (digit && held == pickState);
    }

    enum class Removal { wait, remove, notThere };

    // Whether text before the caret (`before`, as fcitx5 last heard the field
    // tell it) may be taken out now. The field tells its text only after the
    // keys let through before have reached it, along another path: a report
    // that does not yet end in what reached the field last (`typed`) is older
    // than those keys, even where it ends in the same text (typed and taken
    // back just before), and a deletion then would land elsewhere. `final`:
    // the wait is over, the text alone decides.
    static Removal removal(std::u32string_view before, std::u32string_view text, std::u32string_view typed,
                           bool final)
    {
        if (before.ends_with(text) && (final || before.ends_with(typed))) {
            return Removal::remove;
        }
        return final ? Removal::notThere : Removal::wait;
    }

    // Whether `typed` (what reached the field last, up to its caret) ends in
    // the lead and a word after it: a terminator then may complete a trigger.
    bool mayCompleteTrigger(std::u32string_view typed) const
    {
        if (lead.empty()) {
            return false;
        }
        const std::size_t at = typed.rfind(lead);
        if (at == std::u32string_view::npos || at + lead.size() == typed.size()) {
            return false;
        }
        for (const char32_t c : typed.substr(at + lead.size())) {
            if (c == U' ' || c == U'\t' || c == U'\n' || c == U'/') {
                return false;
            }
        }
        return true;
    }
};

}  // namespace qm
