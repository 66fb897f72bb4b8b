/*
 * Checks CaptureFailureGuide::resolve, which maps a failed capture's command and error detail to a
 * settings section, an optional anchor within it and a button title. In the table, obsidian,
 * logseq and slack go to their target settings whatever the detail. Timer and alarm go to
 * notification settings when the detail speaks of authorisation, refusal or a missing notification
 * service. Calendar and reminders go to permissions when the detail mentions access, and
 * everything else falls back to the recovery log.
 */
#include "records/CaptureFailureGuide.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace qm {
namespace {

struct GuideCase {
    const char* command;
    const char* detail;
    CaptureFailureGuide expected;
};

// The fallback for any failure that no other rule claims: the error log section with no anchor.
const CaptureFailureGuide kRecovery{"Error Logs", std::nullopt, "Show recovery log"};
const CaptureFailureGuide kNotifications{"Privacy & Permissions", "notifications",
                                         "Open Notification settings"};

TEST(CaptureFailureGuideTest, leadsToTheSettingThatFixesTheFailure)
{
    // Commands match case-sensitively, since 'Timer' and 'reminder' fall back. Details match
    // regardless of ASCII case, as 'NOT AUTHORIZED' and 'DENIED' show.
    const GuideCase cases[] = {
        {"obsidian", "Disk full", {"Capture Targets", "obsidianVault", "Open Obsidian settings"}},
        {"obsidian", "Permission denied", {"Capture Targets", "obsidianVault", "Open Obsidian settings"}},
        {"logseq", "", {"Capture Targets", "logseqGraph", "Open Logseq settings"}},
        {"slack", "channel_not_found", {"Capture Targets", "slack", "Open Slack settings"}},
        {"timer", "Notifications are NOT AUTHORIZED.", kNotifications},
        {"alarm", "Permission to notify was refused", kNotifications},
        {"alarm", "Request DENIED", kNotifications},
        {"timer", "No notification service answered. Start your desktop's notification service.",
         kNotifications},
        {"alarm", "no notification service answered", kNotifications},
        {"timer", "Could not parse 25q", kRecovery},
        {"calendar", "Access to Calendar is off", {"Privacy & Permissions", "calendar", "Open permissions"}},
        {"reminders", "Needs accessibility", {"Privacy & Permissions", "reminders", "Open permissions"}},
        {"reminders", "The list is gone", kRecovery},
        {"Timer", "not authorized", kRecovery},
        {"reminder", "access denied", kRecovery},
        {"note", "Permission denied", kRecovery},
        {"copy", "", kRecovery},
        {"calc", "Division by zero", kRecovery},
        {"", "access", kRecovery},
        // Unicode lower-casing: a dotted capital I becomes i and a combining dot, and full-width
        // letters stay full-width, so neither spells a permission word.
        {"calendar", "PERMİSSİON", kRecovery},
        {"calendar", "ＡＣＣＥＳＳ", kRecovery},
    };
    for (const auto& c : cases) {
        // The streamed text names the failing row, since all rows share one test.
        EXPECT_EQ(CaptureFailureGuide::resolve(c.command, c.detail), c.expected)
            << "command '" << c.command << "', detail '" << c.detail << "'";
    }
}

}  // namespace
}  // namespace qm
