#pragma once

#include <string_view>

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

}  // namespace qm::ShortcutModifierNames
