/*
 * Records the modifier set that, together with a digit, picks a suggestion. While recording,
 * handleEvent turns each event's flags into a Modifiers value and checks it with refusal. An
 * accepted set is written to user defaults at once and announced with a notification. A key-down
 * ends the recording and, if the last set was refused, puts the stored set back. The model starts
 * from the stored set, and each state change calls onChange.
 */
#include "settings/ShortcutRecorderModel.h"

#include "capture/CaptureDefaultsKeys.h"
#include "capture/PickShortcutPreference.h"
#include "capture/ShortcutModifierNames.h"
#include "platform/keyboard/KeyEvent.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/storage/UserDefaults.h"
#include "shell/ShortcutPreference.h"

namespace qm {

ShortcutRecorderModel::ShortcutRecorderModel(UserDefaults& defaults, NotificationCenter& notificationCenter)
    : defaults_(defaults), notificationCenter_(notificationCenter), modifiers_(storedModifiers(defaults))
{
}

// The flags are split in the same order as the Modifiers fields: control, option (the alternate
// flag), shift, command.
ShortcutRecorderModel::Modifiers ShortcutRecorderModel::storedModifiers(const UserDefaults& defaults)
{
    const EventFlags stored = PickShortcutPreference::stored(defaults);
    return Modifiers{(stored & KeyEventFlags::control) != 0, (stored & KeyEventFlags::alternate) != 0,
                     (stored & KeyEventFlags::shift) != 0, (stored & KeyEventFlags::command) != 0};
}

// The rules are tried in order and the first match wins. Control alone is refused, and Control
// with anything else is accepted. Without Control, four sets are refused: Command alone, Option
// alone, Command+Shift and Command+Option. Anything else passes, for example Shift alone or
// Command+Option+Shift.
std::optional<std::string> ShortcutRecorderModel::refusal(const Modifiers& held)
{
    using namespace ShortcutModifierNames;
    const std::string includeControl = " Please include " + std::string(control.name) + ".";
    // Joins the names with "+" and ends with the digit range, so two names give
    // "<first>+<second>+1–4".
    const auto keys = [](std::initializer_list<Name> names) {
        std::string text;
        for (const Name& name : names) {
            text += std::string(name.name) + "+";
        }
        return text + "1\u20134";
    };
    if (held.control && !held.option && !held.shift && !held.command) {
        // GNOME Shell and KDE Plasma take these before any application sees them.
        return keys({control}) +
               " switches to the applications pinned in GNOME\u2019s dash and KDE Plasma\u2019s task "
               "manager. Please add " +
               std::string(option.name) + ".";
    }
    // Any set reaching here has Control plus at least one other modifier, and every such set is
    // accepted.
    if (held.control) {
        return std::nullopt;
    }
    if (held.command && !held.option && !held.shift) {
        return keys({command}) + " is reserved for the desktop and browser tab switching." + includeControl;
    }
    if (held.option && !held.command && !held.shift) {
        return keys({option}) +
               " is used by the keyboard layout to type special characters (AltGr+1 = \u00a1)." +
               includeControl;
    }
    // Adding Control would not avoid the screenshot keys, so this message, unlike the others, does
    // not end with the includeControl hint.
    if (held.command && held.shift && !held.option) {
        return keys({command, shift}) + " is reserved for the desktop\u2019s screenshot shortcuts.";
    }
    if (held.command && held.option && !held.shift) {
        return keys({command, option}) + " conflicts with App Window/Tab controls." + includeControl;
    }
    // Reached by Shift alone, Option+Shift, Command+Option+Shift and the empty set.
    return std::nullopt;
}

std::string ShortcutRecorderModel::hintText() const
{
    if (recording_) {
        return "Hold modifiers down. Press any regular letter or Esc to save and finish.";
    }
    return "Hold modifier keys to customize. The chosen combo must include " +
           std::string(ShortcutModifierNames::control.name) +
           " with another modifier or not conflict with system defaults.";
}

void ShortcutRecorderModel::toggleRecording()
{
    recording_ = !recording_;
    // Stopping leaves the message and the shown set as they are. Only starting clears the message.
    if (recording_) {
        errorMessage_.reset();
    }
    changed();
}

bool ShortcutRecorderModel::handleEvent(const KeyEvent& event)
{
    if (!recording_) {
        return false;
    }
    const EventFlags flags = event.flags();
    const Modifiers held{(flags & KeyEventFlags::control) != 0, (flags & KeyEventFlags::alternate) != 0,
                         (flags & KeyEventFlags::shift) != 0, (flags & KeyEventFlags::command) != 0};
    // An event with no modifiers held, such as releasing the last one, leaves the shown set and
    // message untouched, so the last combination stays visible.
    if (held.control || held.option || held.shift || held.command) {
        modifiers_ = held;
        errorMessage_ = refusal(held);
        // Each accepted set is saved as it appears. Pressing Control, then Option, then Shift
        // writes Control+Option first and then Control+Option+Shift.
        if (!errorMessage_) {
            save(held);
        }
    }
    // A flags change only redraws and is passed on to the rest of the program.
    if (event.type() != KeyEventType::keyDown) {
        changed();
        return false;
    }
    // Any key-down ends the recording, not only letters or Esc.
    recording_ = false;
    // A refused last set was never saved, so the stored set is read back to show what is actually
    // in effect.
    if (errorMessage_) {
        modifiers_ = storedModifiers(defaults_);
        errorMessage_.reset();
    }
    changed();
    return true;
}

void ShortcutRecorderModel::save(const Modifiers& held)
{
    defaults_.set(CaptureDefaultsKeys::shortcutHasControl, held.control);
    defaults_.set(CaptureDefaultsKeys::shortcutHasOption, held.option);
    defaults_.set(CaptureDefaultsKeys::shortcutHasShift, held.shift);
    defaults_.set(CaptureDefaultsKeys::shortcutHasCommand, held.command);
    // Marks that the user picked a combination, as distinct from the defaults.
    defaults_.set(hasSelectedShortcutKey, true);
    // Posted after all four keys are written, so observers read a complete set.
    notificationCenter_.post(ShortcutPreference::changedNotification);
}

void ShortcutRecorderModel::changed()
{
    if (onChange) {
        onChange();
    }
}

}  // namespace qm
