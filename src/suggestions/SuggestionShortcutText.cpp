/*
 * Builds the modifier text of the pick-a-suggestion shortcut from the flags PickShortcutPreference
 * stores.
 */
#include "suggestions/SuggestionShortcutText.h"

#include <utility>

#include "capture/PickShortcutPreference.h"
#include "capture/ShortcutModifierNames.h"
#include "platform/storage/UserDefaults.h"

namespace qm {

std::string SuggestionShortcutText::modifierText(const UserDefaults& defaults)
{
    const EventFlags modifiers = PickShortcutPreference::stored(defaults);
    std::string text;
    // The order is fixed as Control, Option, Shift, Command, whatever the flags hold. Each set
    // flag adds its symbol, so Control with Shift gives Control's symbol and then Shift's, and no
    // set flag gives an empty string.
    for (const auto& [flag, name] : {std::pair{KeyEventFlags::control, ShortcutModifierNames::control},
                                     std::pair{KeyEventFlags::alternate, ShortcutModifierNames::option},
                                     std::pair{KeyEventFlags::shift, ShortcutModifierNames::shift},
                                     std::pair{KeyEventFlags::command, ShortcutModifierNames::command}}) {
        if ((modifiers & flag) != 0) {
            text += name.symbol;
        }
    }
    return text;
}

}  // namespace qm
