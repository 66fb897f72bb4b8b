/*
 * Checks, case by case, the banner and placeholder text that CaptureTargetHints gives each command
 * word. The banner is an optional that stays empty for words outside the known set. The cases show
 * that matching is exact and case-sensitive: "Note", "NOTE", "reminder" and the empty word get no
 * banner and the generic placeholder.
 */
#include "capture/CaptureTargetHints.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace qm {
namespace {

// One row pairs a command word and the slack-filtering flag with the banner and placeholder
// expected for that pair.
struct HintCase {
    std::string command;
    // Only the slack placeholder changes with this flag; the note row with the flag set keeps its
    // usual placeholder.
    bool slackFiltering;
    std::optional<CaptureTargetHints::Banner> banner;
    std::string placeholder;
};

class CaptureTargetHintsTable : public ::testing::TestWithParam<HintCase> {};

TEST_P(CaptureTargetHintsTable, GivesEachWordItsTexts)
{
    const HintCase& c = GetParam();
    EXPECT_EQ(CaptureTargetHints::banner(c.command), c.banner) << c.command;
    // The command is streamed into each failure message because the generated test names carry
    // only the case index, not the word.
    EXPECT_EQ(CaptureTargetHints::placeholder(c.command, c.slackFiltering), c.placeholder) << c.command;
}

using Banner = CaptureTargetHints::Banner;

// Names are built from the case index, so the empty command and the repeated words still get
// distinct, non-empty test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureTargetHintsTable,
    ::testing::Values(
        HintCase{
            "timer", false,
            Banner{"COUNTDOWN TIMER", "Notifies when done \u00B7 view pending in Settings \u2192 Scheduled"},
            "25m focus"},
        HintCase{"calc", false,
                 Banner{"QUICK CALCULATOR", "Live result while typing \u00B7 Enter copies answer"},
                 "15% of 847"},
        HintCase{"alarm", false,
                 Banner{"ONE-SHOT ALARM", "Desktop notification at set time \u00B7 not a clock app"},
                 "7:30am take meds"},
        HintCase{"calendar", false,
                 Banner{"CALENDAR EVENT", "Natural language date/time \u00B7 1-hour block"},
                 "standup tomorrow 2pm"},
        HintCase{"reminders", false, Banner{"REMINDERS", "Optional due date \u2014 tomorrow 5pm works"},
                 "pick up dry cleaning tomorrow 8am"},
        HintCase{"note", false,
                 Banner{"QUICK CAPTURE", "Appends to ~/Documents/Quillmarker/Quick Capture.md"},
                 "buy milk on the way home"},
        HintCase{"copy", false, Banner{"CLIPBOARD", "Stages text on the clipboard"},
                 "ssh -i key.pem ubuntu@bastion"},
        HintCase{"obsidian", false, Banner{"OBSIDIAN", "Appends to today's daily note"},
                 "refactor this into a class"},
        HintCase{"logseq", false, Banner{"LOGSEQ", "Prefix TODO for task bullets"},
                 "TODO review competitor pricing"},
        HintCase{"slack", true, Banner{"SLACK TARGET SELECTION", "#channels or @contacts"},
                 "Filter target by typing (#channel or @user)..."},
        HintCase{"slack", false, Banner{"SLACK TARGET SELECTION", "#channels or @contacts"},
                 "deployment is live!"},
        HintCase{"note", true, Banner{"QUICK CAPTURE", "Appends to ~/Documents/Quillmarker/Quick Capture.md"},
                 "buy milk on the way home"},
        HintCase{"Note", false, std::nullopt, "Type message to capture..."},
        HintCase{"NOTE", false, std::nullopt, "Type message to capture..."},
        HintCase{"reminder", false, std::nullopt, "Type message to capture..."},
        HintCase{"", false, std::nullopt, "Type message to capture..."}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace qm
