/*
 * Builds each table once, on its first call, as a function-local static, and returns a reference
 * to it, so every caller shares one copy for the life of the program.
 */
#include "onboarding/OnboardingCatalog.h"

namespace qm {

const std::vector<OnboardingCatalog::SandboxTrigger>& OnboardingCatalog::sandboxTriggers()
{
    // Commands here carry no slashes; SandboxViewModel::destinationName scans this table from the
    // top and returns the second column of the first row whose command matches.
    static const std::vector<SandboxTrigger> table{
        {"note", "Quick Capture"},    {"reminders", "Reminders"},
        {"copy", "System Clipboard"}, {"timer", "Countdown Timer"},
        {"calc", "Calculator"},       {"alarm", "Alarm"},
        {"calendar", "Calendar"},     {"obsidian", "Obsidian Daily Journal"},
        {"logseq", "Logseq Journal"}, {"slack", "Slack"},
    };
    return table;
}

const std::vector<OnboardingCatalog::CaptureAction>& OnboardingCatalog::advertisedCaptureActions()
{
    // Triggers here keep the "//" prefix, unlike sandboxTriggers, and the rows follow a different
    // order from that table.
    static const std::vector<CaptureAction> table{
        {"//note", "Quick Capture", "Local markdown, zero setup"},
        {"//copy", "System Clipboard", "Copy without switching apps"},
        {"//timer", "Countdown Timer", "Status icon countdown · desktop alert"},
        {"//calc", "Quick Calculator", "Live preview · Enter copies"},
        {"//reminders", "Reminders", "Natural-language dates"},
        {"//obsidian", "Obsidian", "Daily-note append"},
        {"//logseq", "Logseq Journal", "Journal bullets"},
        {"//alarm", "One-Shot Alarm", "Local notification"},
        {"//calendar", "Calendar Event", "1-hour block from natural language"},
        {"//slack", "Slack", "Channels & DMs"},
    };
    return table;
}

const std::vector<std::vector<OnboardingCatalog::Chip>>& OnboardingCatalog::sandboxChipRows()
{
    // Each chip's command is one of sandboxTriggers' commands, so its routed capture shows that
    // row's destination; all ten commands appear once, over rows of three, two, three and two.
    static const std::vector<std::vector<Chip>> rows{
        {{"note", "Quick thought"}, {"copy", "Clean project"}, {"reminders", "Buy apples tomorrow"}},
        {{"timer", "25m focus"}, {"calc", "15% of 200"}},
        {{"alarm", "7:30am meds"}, {"calendar", "standup tomorrow 2pm"}, {"obsidian", "Log progress"}},
        {{"logseq", "TODO Review PR"}, {"slack", "#general Ship it"}},
    };
    return rows;
}

const std::vector<OnboardingCatalog::PermissionCard>& OnboardingCatalog::permissionCards()
{
    // OnboardingViewModel::store indexes this vector by the permission's numeric value to get the
    // title it logs, so each card's position has to match its OnboardingPermission value. Only the
    // Accessibility card sets help; the others keep it empty.
    static const std::vector<PermissionCard> cards{
        {OnboardingPermission::accessibility, "hand.tap.fill", "Accessibility",
         "Required — detects // triggers in any app and opens the capture overlay.", "Open Settings…",
         "Qt apps pick this up only when they next start, and Chromium or Electron apps need "
         "--force-renderer-accessibility."},
        {OnboardingPermission::notifications, "bell.badge.fill", "Notifications",
         "Required — //timer and //alarm alerts, plus the countdown in the status menu when active.",
         "Allow Notifications…"},
        {OnboardingPermission::reminders, "checklist", "Reminders",
         "Required — saves //reminders tasks to your reminder lists with due dates.", "Allow Reminders…"},
        {OnboardingPermission::calendar, "calendar.badge.plus", "Calendar",
         "Required — creates //calendar events on your default calendar.", "Allow Calendar…"},
    };
    return cards;
}

}  // namespace qm
