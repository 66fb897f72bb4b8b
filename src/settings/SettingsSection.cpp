/*
 * Maps each SettingsSection to its raw name, icon name and subtitle through one table indexed by
 * the enum's numeric value. A raw name maps back to its section by a linear search over allCases.
 * The table's size is taken from allCases, so its rows must stay in the enum's order, or every
 * lookup will return another section's text.
 */
#include "settings/SettingsSection.h"

namespace qm::SettingsSections {
namespace {

struct SectionInfo {
    std::string_view rawValue;
    std::string_view iconName;
    std::string_view subtitle;
};

// Row i belongs to the section whose numeric value is i. Moving a row here without moving the enum
// case swaps the labels shown for both.
constexpr std::array<SectionInfo, allCases.size()> kInfo = {{
    {"General", "slider.horizontal.3", "Configure general application behavior and run parameters."},
    {"Capture Targets", "doc.text", "Configure destination locations and secure routing parameters."},
    {"Scheduled", "timer", "View pending //timer and //alarm notifications with live countdown."},
    {"History", "clock.arrow.circlepath",
     "Browse, search, and re-copy everything you've captured \u2014 stored only on this computer."},
    {"Error Logs", "exclamationmark.triangle",
     "Review failed captures with full error details from the local recovery log."},
    {"Shortcuts", "keyboard", "Customize hotkeys used to show and interact with the overlay."},
    {"Privacy & Permissions", "lock.shield", "Review and configure required security permissions."},
    {"Help", "info.circle", "View quill-marker capturing rules and syntax formatting guide."},
}};

const SectionInfo& info(SettingsSection section)
{
    // at() throws std::out_of_range for a value beyond the table instead of reading past it.
    return kInfo.at(static_cast<std::size_t>(section));
}

}  // namespace

std::string_view rawValue(SettingsSection section)
{
    return info(section).rawValue;
}
std::string_view iconName(SettingsSection section)
{
    return info(section).iconName;
}
std::string_view subtitle(SettingsSection section)
{
    return info(section).subtitle;
}

// Compares exact strings in enum order. An unknown or differently cased name gives nullopt, and if
// two rows shared a raw name the earlier section would win.
std::optional<SettingsSection> fromRawValue(std::string_view raw)
{
    for (SettingsSection section : allCases) {
        if (rawValue(section) == raw) {
            return section;
        }
    }
    return std::nullopt;
}

}  // namespace qm::SettingsSections
