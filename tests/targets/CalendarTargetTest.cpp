/*
 * Runs CalendarTarget against two event stores built by EventStoreTargetRig: the vdir files, read
 * back as iCalendar text, and the simulated backend `sim`, inspected through its events and access
 * prompts. Each target asks for access through the same store factory that it writes with. The
 * checks cover the created event's title, times and calendar, the HUD receipt and the open loop,
 * and that a failure leaves no event, no receipt and no log line.
 */
#include "targets/CalendarTarget.h"

#include <gtest/gtest.h>

#include "base/Log.h"
#include "platform/sim/eventstore/SimEventStoreBackend.h"
#include "targets/CalendarTargetError.h"
#include "targets/CaptureDateParser.h"
#include "targets/EventStoreTargetRig.h"

namespace qm::test {
namespace {

using Type = EventStoreEntityType;

// Reduces the store's full-access request to a yes or no: access counts only when it is granted
// and no error comes back.
CalendarTarget::AccessRequest accessThrough(EventStore::Factory stores)
{
    // The factory is captured by copy, and a store is made from it on each request.
    return [stores](std::function<void(bool)> answer) {
        stores()->requestFullAccessToEvents(
            [answer](bool granted, std::optional<PlatformError> error) { answer(granted && !error); });
    };
}

class CalendarTargetTest : public EventStoreTargetRig {
protected:
    // Both targets share the rig's loop, clock, landing and shutdown, and differ only in the store
    // they write to.
    CalendarTarget onFiles{vdir->factory(), accessThrough(vdir->factory()), loop, clock, landing,
                           stage.shutdown};
    CalendarTarget onStandIn{sim->factory(), accessThrough(sim->factory()), loop, clock, landing,
                             stage.shutdown};
};

TEST_F(CalendarTargetTest, LunchTomorrowIsAnHourLongEventInTheDefaultCalendarFile)
{
    EXPECT_EQ(onFiles.commandName(), "calendar");
    EXPECT_FALSE(onFiles.needsPicker());
    EXPECT_TRUE(onFiles.pickerOptions(CancellationToken()).empty());

    Log::Capture log;
    ASSERT_EQ(failureText(send(onFiles, "lunch tomorrow 12:30")), "<none>");
    EXPECT_EQ(vdirPrompts, 1);

    const auto texts = itemTexts("calendars");
    ASSERT_EQ(texts.size(), 1u);
    const std::string text = unfolded(texts[0]);
    EXPECT_NE(text.find("BEGIN:VEVENT"), std::string::npos);
    EXPECT_NE(text.find("\r\nSUMMARY:lunch\r\n"), std::string::npos) << text;
    // Tomorrow is the 15th at 12:30 New York time, and the end is an hour later at 13:30; the log
    // shows the same start as 17:30 UTC.
    EXPECT_NE(text.find("\r\nDTSTART;TZID=America/New_York:20231115T123000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nDTEND;TZID=America/New_York:20231115T133000\r\n"), std::string::npos) << text;

    const double start = newYork(15, 12, 30);
    const std::string receipt = "Calendar · Calendar · " + CaptureDateParser::formatDateTime(start);
    EXPECT_EQ(hud, (std::vector<HudMessage>{{receipt, "calendar"}}));
    ASSERT_EQ(openLoops.loops().size(), 1u);
    EXPECT_EQ(openLoops.loops()[0].receipt, receipt);
    EXPECT_EQ(openLoops.loops()[0].revealPath, "/System/Applications/Calendar.app");
    EXPECT_EQ(openLoops.loops()[0].text, "lunch tomorrow 12:30");
    EXPECT_TRUE(log.contains("📅 CalendarTarget: Created event 'lunch' at 2023-11-15 17:30:00 +0000"));
}

TEST_F(CalendarTargetTest, ADayWithoutATimeStartsAtNineInTheNamedCalendar)
{
    // Granting the next prompt and making "work" the default decides the calendar named "Work" in
    // the receipt.
    sim->answerNextAccessPrompt(Type::event, true);
    sim->addCalendar({"work", "Work", Type::event, true});
    sim->setDefaultCalendar(Type::event, "work");
    ASSERT_EQ(failureText(send(onStandIn, "standup tomorrow")), "<none>");

    const auto events = sim->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "standup");
    // With no time given, the event starts at 09:00, ends an hour later and carries no alarm.
    EXPECT_EQ(events[0].startDate, newYork(15, 9, 0));
    EXPECT_EQ(events[0].endDate, newYork(15, 10, 0));
    EXPECT_TRUE(events[0].alarms.empty());
    EXPECT_EQ(hud.at(0).message, "Calendar · Work · " + CaptureDateParser::formatDateTime(newYork(15, 9, 0)));
}

TEST_F(CalendarTargetTest, FailuresSaveNothingAndConfirmNothing)
{
    const struct {
        const char* name;
        const char* text;
        std::function<void()> arrange;
        std::string error;
        std::size_t prompts;
    } cases[] = {
        {"empty text asks nothing", " ", [] {}, "Calendar text is empty. Try: standup tomorrow 2pm", 0},
        {"refused access, whatever the text", "standup tomorrow 2pm",
         [&] { sim->answerNextAccessPrompt(Type::event, false); },
         "Calendar access was denied. Grant access in Quillmarker’s Settings → Privacy & Permissions → "
         "Calendar.",
         1},
        {"no date, asked first", "standup",
         [&] { sim->setAuthorizationStatus(Type::event, EventStoreAuthorizationStatus::fullAccess); },
         "Could not find a date or time. Try: standup tomorrow 2pm", 1},
        {"no default calendar", "standup tomorrow 2pm", [] {},
         "No writable calendar found. Add at least one calendar to Quillmarker’s calendar folder.", 1},
        {"the save fails", "standup tomorrow 2pm",
         [&] {
             sim->addCalendar({"home", "Home", Type::event, true});
             sim->setDefaultCalendar(Type::event, "home");
             sim->failNextSave(PlatformError("EKErrorDomain", 5, "The calendar database is locked."));
         },
         "The calendar database is locked.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        Log::Capture log;
        EXPECT_EQ(failureText(send(onStandIn, c.text)), c.error);
        EXPECT_EQ(sim->accessPrompts().size(), c.prompts);
        // Every failure must leave no event, no HUD message and no CalendarTarget log line.
        EXPECT_TRUE(sim->events().empty());
        EXPECT_TRUE(hud.empty());
        EXPECT_FALSE(log.contains("CalendarTarget"));
    }
    // The denied-access text must match what CalendarTargetError reports for permissionDenied.
    EXPECT_EQ(CalendarTargetError(CalendarTargetError::permissionDenied).errorDescription(), cases[1].error);
}

}  // namespace
}  // namespace qm::test
