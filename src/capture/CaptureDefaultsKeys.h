#pragma once

// The user-defaults keys the keyboard pipeline reads, as the settings write them.
namespace qm::CaptureDefaultsKeys {

// The modifiers that pick a suggestion with a digit, each a Boolean; read
// with their fallbacks by PickShortcutPreference.
inline constexpr const char* shortcutHasControl = "shortcutHasControl";
inline constexpr const char* shortcutHasOption = "shortcutHasOption";
inline constexpr const char* shortcutHasShift = "shortcutHasShift";
inline constexpr const char* shortcutHasCommand = "shortcutHasCommand";

}  // namespace qm::CaptureDefaultsKeys
