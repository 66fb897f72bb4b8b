#include "suggestions/SuggestionShortcutText.h"

#include "capture/CaptureDefaultsKeys.h"
#include "capture/ShortcutModifierNames.h"
#include "platform/storage/UserDefaults.h"

namespace qm {

std::string SuggestionShortcutText::modifierText(const UserDefaults& defaults)
{
    const auto flag = [&defaults](const char* key, bool fallback) {
        const auto value = defaults.objectForKey(key);
        const bool* stored = value ? value->get<bool>() : nullptr;
        return stored ? *stored : fallback;
    };
    std::string text;
    if (flag(CaptureDefaultsKeys::shortcutHasControl, true)) {
        text += ShortcutModifierNames::control.symbol;
    }
    if (flag(CaptureDefaultsKeys::shortcutHasOption, false)) {
        text += ShortcutModifierNames::option.symbol;
    }
    if (flag(CaptureDefaultsKeys::shortcutHasShift, false)) {
        text += ShortcutModifierNames::shift.symbol;
    }
    if (flag(CaptureDefaultsKeys::shortcutHasCommand, false)) {
        text += ShortcutModifierNames::command.symbol;
    }
    return text.empty() ? std::string(ShortcutModifierNames::control.symbol) : text;
}

}  // namespace qm
