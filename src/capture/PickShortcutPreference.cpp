#include "capture/PickShortcutPreference.h"

#include "capture/CaptureDefaultsKeys.h"
#include "platform/keyboard/ShortcutKeys.h"
#include "platform/storage/UserDefaults.h"

namespace qm {

EventFlags PickShortcutPreference::stored(const UserDefaults& defaults)
{
    constexpr EventFlags fallback = ShortcutKeys::defaultPickModifiers;
    EventFlags modifiers = 0;
    for (const auto& [key, flag] :
         {std::pair{CaptureDefaultsKeys::shortcutHasControl, KeyEventFlags::control},
          std::pair{CaptureDefaultsKeys::shortcutHasOption, KeyEventFlags::alternate},
          std::pair{CaptureDefaultsKeys::shortcutHasShift, KeyEventFlags::shift},
          std::pair{CaptureDefaultsKeys::shortcutHasCommand, KeyEventFlags::command}}) {
        const auto value = defaults.objectForKey(key);
        const bool* held = value ? value->get<bool>() : nullptr;
        if (held ? *held : (fallback & flag) != 0) {
            modifiers |= flag;
        }
    }
    return modifiers == 0 ? fallback : modifiers;
}

}  // namespace qm
