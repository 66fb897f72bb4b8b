/*
 * Maps a failed capture's command and error text to the settings section, the item key within it
 * and the button label that lead the user to a fix. The named capture targets win whatever the
 * error says. Timer and alarm go to notifications on a permission word or a missing notification
 * service. Calendar and reminders go to their own permission item on a permission word. Everything
 * else gets the shared recovery-log guide.
 */
#include "records/CaptureFailureGuide.h"

#include <array>

#include "base/Text.h"

namespace qm {

namespace {

// "accessibility" and "unauthorized access" count too: the words are matched as substrings.
bool isPermissionFailure(std::string_view detail)
{
    // Matched against the lowercased detail, so "Permission Denied" and "permission denied" both
    // hit "permission".
    static constexpr std::array<std::string_view, 4> kWords = {"permission", "denied", "not authorized",
                                                               "access"};
    const std::string lowered = text::lowercased(detail);
    for (const auto word : kWords) {
        if (lowered.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The notification service itself is missing: the notifications card is where
// its state shows, not the recovery log.
bool isMissingNotificationService(std::string_view detail)
{
    return text::lowercased(detail).find("no notification service") != std::string::npos;
}

}  // namespace

const CaptureFailureGuide& CaptureFailureGuide::recoveryLog()
{
    // Built once on first use and shared by every caller; no item key, because the recovery log
    // has no per-command entry.
    static const CaptureFailureGuide guide{"Error Logs", std::nullopt, "Show recovery log"};
    return guide;
}

CaptureFailureGuide CaptureFailureGuide::resolve(std::string_view command, std::string_view detail)
{
    if (command == "obsidian") {
        return {"Capture Targets", "obsidianVault", "Open Obsidian settings"};
    }
    if (command == "logseq") {
        return {"Capture Targets", "logseqGraph", "Open Logseq settings"};
    }
    if (command == "slack") {
        return {"Capture Targets", "slack", "Open Slack settings"};
    }
    // Worked out once for both branches below; an "obsidian" failure never reaches it, whatever
    // its detail says.
    const bool permission = isPermissionFailure(detail);
    if ((command == "timer" || command == "alarm") && (permission || isMissingNotificationService(detail))) {
        return {"Privacy & Permissions", "notifications", "Open Notification settings"};
    }
    if ((command == "calendar" || command == "reminders") && permission) {
        // The command itself is the item key: a "calendar" failure with "Access denied" gives
        // ("Privacy & Permissions", "calendar", "Open permissions").
        return {"Privacy & Permissions", std::string(command), "Open permissions"};
    }
    return recoveryLog();
}

}  // namespace qm
