#pragma once

#include <string>
#include <string_view>

#include "platform/keyboard/KeyEventFlags.h"

// How the four modifiers of the pick-a-suggestion shortcut are shown to the
// person. The keyboard reads Ctrl as Command and Super as Control (so that
// Ctrl+C still copies), so the flag called Control is the key labelled Super
// on this desktop's keyboards. A "⌃" beside a digit would read as Ctrl here,
// which switches browser tabs: every label names the key actually pressed.
namespace qm::ShortcutModifierNames {

struct Name {
    std::string_view symbol;
    std::string_view name;
};

inline constexpr Name control{"\u2756", "Super"};
inline constexpr Name option{"\u2387", "Alt"};
inline constexpr Name shift{"\u21e7", "Shift"};
inline constexpr Name command{"\u2303", "Ctrl"};

// "Super+Alt+Space": the held modifiers by name, Super, Alt, Shift, Ctrl in
// that order, then `key`.
inline std::string text(EventFlags modifiers, std::string_view key)
{
    std::string text;
    for (const auto& [flag, name] :
         {std::pair{KeyEventFlags::control, control}, std::pair{KeyEventFlags::alternate, option},
          std::pair{KeyEventFlags::shift, shift}, std::pair{KeyEventFlags::command, command}}) {
        if ((modifiers & flag) != 0) {
            text += std::string(name.name) + "+";
        }
    }
    return text + std::string(key);
}

}  // namespace qm::ShortcutModifierNames
