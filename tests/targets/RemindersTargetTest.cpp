/*
 * Checks a reminders target built twice over the same rig: one writes calendar items to files, the
 * other goes through a simulated event store. Each test sends a line of text and then looks at
 * four things: what was stored, the confirmations in hud, the open loops recorded and the log. A
 * send that succeeds must both save and confirm. One that fails must do neither.
 */
#include "targets/RemindersTarget.h"

#include <fstream>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "platform/sim/eventstore/SimEventStoreBackend.h"
#include "targets/EventStoreTargetRig.h"

namespace qm::test {
namespace {

using Type = EventStoreEntityType;

// Both targets share the rig's loop, clock, landing and shutdown, so hud and openLoops gather
// output from whichever target a test sends through.
class RemindersTargetTest : public EventStoreTargetRig {
protected:
    void useInbox()
    {
        sim->addCalendar({"inbox", "Inbox", Type::reminder, true});
        sim->setDefaultCalendar(Type::reminder, "inbox");
    }

    RemindersTarget onFiles{vdir->factory(), loop, clock, landing, stage.shutdown};
    RemindersTarget onStandIn{sim->factory(), loop, clock, landing, stage.shutdown};
};

TEST_F(RemindersTargetTest, ADayWithoutATimeIsAnAllDayTodoWithoutAlarm)
{
    // The files target asks for no picker and offers no options.
    EXPECT_EQ(onFiles.commandName(), "reminders");
    EXPECT_FALSE(onFiles.needsPicker());
    EXPECT_TRUE(onFiles.pickerOptions(CancellationToken()).empty());

    Log::Capture log;
    ASSERT_EQ(failureText(send(onFiles, "submit report by friday")), "<none>");

    const auto texts = itemTexts("reminders");
    ASSERT_EQ(texts.size(), 1u);
    // Stored items may have folded lines; unfolding first lets the searches below match whole
    // properties between CRLF breaks.
    const std::string text = unfolded(texts[0]);
    EXPECT_NE(text.find("BEGIN:VTODO"), std::string::npos);
    EXPECT_NE(text.find("\r\nSUMMARY:submit report\r\n"), std::string::npos) << text;
    // "by friday" names a day but no time, so the due value is a bare date and, by the next check,
    // no alarm is written.
    EXPECT_NE(text.find("\r\nDUE;VALUE=DATE:20231117\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("VALARM"), std::string::npos);

    // The confirmation joins the service name and the collection name; the files target reports
    // its collection as "Reminders".
    EXPECT_EQ(hud, (std::vector<HudMessage>{{"Reminders · Reminders", std::nullopt}}));
    ASSERT_EQ(openLoops.loops().size(), 1u);
    EXPECT_EQ(openLoops.loops()[0].revealPath, "/System/Applications/Reminders.app");
    EXPECT_EQ(openLoops.loops()[0].text, "submit report by friday");
    // Only the start of the due date is matched, so the check does not depend on the exact day.
    EXPECT_TRUE(log.contains(
        "📝 RemindersTarget: Successfully scheduled reminder in the Reminders collection: 'submit "
        "report' with due date: 2023-11-"));
}

TEST_F(RemindersTargetTest, DueDatesAndAlarmsFollowWhatTheLineNames)
{
    // The simulated store grants the first access prompt; the check at the end shows that later
    // sends reuse that answer.
    sim->answerNextAccessPrompt(Type::reminder, true);
    useInbox();
    ASSERT_EQ(failureText(send(onStandIn, "call mom tomorrow at 5pm")), "<none>");
    ASSERT_EQ(failureText(send(onStandIn, "buy milk")), "<none>");
    // A line that is only a day leaves no title, so the title falls back to "Untitled" and the due
    // date is all-day.
    ASSERT_EQ(failureText(send(onStandIn, "tomorrow")), "<none>");

    const auto reminders = sim->reminders();
    ASSERT_EQ(reminders.size(), 3u);
    EXPECT_EQ(reminders[0].title, "call mom");
    EXPECT_EQ(reminders[0].dueDateComponents,
              (DateComponents{.year = 2023, .month = 11, .day = 15, .hour = 17, .minute = 0}));
    EXPECT_FALSE(reminders[0].dueDateIsAllDay);
    // A named time of day gives timed due components and one alarm at that same day, hour and
    // minute.
    EXPECT_EQ(reminders[0].alarms, std::vector<EventStoreAlarm>{{newYork(15, 17, 0)}});

    EXPECT_EQ(reminders[1].title, "buy milk");
    EXPECT_EQ(reminders[1].dueDateComponents, std::nullopt);
    EXPECT_TRUE(reminders[1].alarms.empty());

    EXPECT_EQ(reminders[2].title, "Untitled");
    EXPECT_EQ(reminders[2].dueDateComponents, (DateComponents{.year = 2023, .month = 11, .day = 15}));
    EXPECT_TRUE(reminders[2].dueDateIsAllDay);
    EXPECT_TRUE(reminders[2].alarms.empty());

    EXPECT_EQ(hud.at(0), (HudMessage{"Reminders · Inbox", std::nullopt}));
    // Access is asked on every send; the user was prompted once.
    EXPECT_EQ(sim->accessPrompts().size(), 1u);
}

TEST_F(RemindersTargetTest, FailuresSaveNothingAndConfirmNothing)
{
    // The cases run in order against one simulated store, so state carries over. "still refused"
    // has no arrange step and relies on the denial from "refused". "the save fails" relies on the
    // full access granted in "no default list".
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    } cases[] = {
        {"refused", [&] { sim->answerNextAccessPrompt(Type::reminder, false); },
         "Access to your reminders was denied. Please grant access in Quillmarker’s Settings -> Privacy & "
         "Permissions -> Reminders."},
        {"still refused", [] {},
         "Access to your reminders was denied. Please grant access in Quillmarker’s Settings -> Privacy & "
         "Permissions -> Reminders."},
        {"the request fails",
         [&] {
             // The platform error's own description is what failureText must return, unchanged.
             sim->failNextAccessRequest(Type::reminder, PlatformError("EKErrorDomain", 5, "No database."));
         },
         "No database."},
        {"no default list",
         [&] { sim->setAuthorizationStatus(Type::reminder, EventStoreAuthorizationStatus::fullAccess); },
         "No default calendar found for Reminders. Please add at least one reminder list to Quillmarker’s "
         "calendar folder."},
        {"the save fails",
         [&] {
             useInbox();
             sim->failNextSave(PlatformError("EKErrorDomain", 5, "The database is locked."));
         },
         "The database is locked."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(failureText(send(onStandIn, "call mom tomorrow at 5pm")), c.error);
        // Every failure must leave no reminder saved and no confirmation shown.
        EXPECT_TRUE(sim->reminders().empty());
        EXPECT_TRUE(hud.empty());
    }
    // Blank text: nothing is asked and nothing confirmed.
    const auto prompts = sim->accessPrompts().size();
    // Whitespace-only text counts as success, yet it asks for no access and confirms nothing.
    EXPECT_EQ(failureText(send(onStandIn, " \n\t")), "<none>");
    EXPECT_EQ(sim->accessPrompts().size(), prompts);
    EXPECT_TRUE(hud.empty());
}

TEST_F(RemindersTargetTest, AnItemThatCannotBeWrittenFailsClearly)
{
    // A plain file sits where the target writes its default item, so the write fails, and the
    // error must name that path.
    std::filesystem::create_directories(vdirFolder / "reminders");
    {
        std::ofstream(vdirFolder / "reminders" / "default") << "in the way";
    }
    const std::string error = failureText(send(onFiles, "call mom tomorrow at 5pm"));
    EXPECT_NE(error.find((vdirFolder / "reminders" / "default").string()), std::string::npos) << error;
    EXPECT_TRUE(hud.empty());
}

}  // namespace
}  // namespace qm::test
