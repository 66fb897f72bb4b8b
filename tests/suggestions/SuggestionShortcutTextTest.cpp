/*
 * Parameterised test of SuggestionShortcutText::modifierText. Each case stores a few values in a
 * fresh UserDefaults and expects the modifier glyphs built from them. For example, turning only
 * Control off drops ❖ and leaves ⎇. Non-Boolean values such as 0, 1 or "yes" are treated as if the
 * key were absent.
 */
#include "suggestions/SuggestionShortcutText.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/storage/UserDefaults.h"

namespace qm {
namespace {

struct ModifierCase {
    std::map<std::string, DefaultsValue> stored;
    std::string expected;
};

class SuggestionModifierText : public ::testing::TestWithParam<ModifierCase> {};

TEST_P(SuggestionModifierText, FollowsTheShortcutSettings)
{
    UserDefaults defaults("");
    for (const auto& [key, value] : GetParam().stored) {
        // set keeps each value's own type, so the integer and string cases reach modifierText as
        // non-Booleans.
        defaults.set(key, value);
    }
    EXPECT_EQ(SuggestionShortcutText::modifierText(defaults), GetParam().expected);
}

// The name generator yields case0, case1, … because ModifierCase has nothing printable to name a
// case by.
INSTANTIATE_TEST_SUITE_P(
    Cases, SuggestionModifierText,
    ::testing::Values(
        ModifierCase{{}, "❖⎇"},
        // No modifier at all: the default (Super and Alt) stands in, as the tap does.
        ModifierCase{{{"shortcutHasControl", false}, {"shortcutHasOption", false}}, "❖⎇"},
        ModifierCase{{{"shortcutHasControl", false}}, "⎇"},
        ModifierCase{
            {{"shortcutHasControl", false}, {"shortcutHasOption", false}, {"shortcutHasShift", true}}, "⇧"},
        ModifierCase{{{"shortcutHasOption", true}}, "❖⎇"},
        ModifierCase{{{"shortcutHasCommand", true},
                      {"shortcutHasShift", true},
                      {"shortcutHasOption", true},
                      {"shortcutHasControl", true}},
                     "❖⎇⇧⌃"},
        // Only Booleans count: anything else is the key's default.
        ModifierCase{{{"shortcutHasControl", 0}, {"shortcutHasOption", "yes"}}, "❖⎇"},
        ModifierCase{{{"shortcutHasControl", false}, {"shortcutHasCommand", 1}}, "⎇"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace qm
