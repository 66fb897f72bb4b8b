#pragma once

#include "platform/keyboard/KeyEventFlags.h"

namespace qm {

class UserDefaults;

// The modifiers that pick a suggestion with a digit, as the Shortcuts page
// stores them ("shortcutHasControl", "shortcutHasOption", "shortcutHasShift",
// "shortcutHasCommand"): a key that holds no Boolean counts as it is in
// ShortcutKeys::defaultPickModifiers, and a set with none of the four is that
// default. The keyboard, the chips' key hints and the recorder read it here.
struct PickShortcutPreference {
    PickShortcutPreference() = delete;

    static EventFlags stored(const UserDefaults& defaults);
};

}  // namespace qm
