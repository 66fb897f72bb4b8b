/*
 * Turns a captured line into a reminder in the event store's default reminders list. send asks for
 * access on the main loop and blocks until the answer comes, then parses a title and an optional
 * date from the line. The date becomes due-date components and, when a time was given, an alarm.
 * It then checks for a default list, saves and announces. Denial and a missing default list raise
 * the target's own PlatformErrors.
 */
#include "targets/RemindersTarget.h"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "base/Calendar.h"
#include "base/Log.h"
#include "base/PlatformError.h"
#include "base/Text.h"
#include "base/UtcTimestamp.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MainLoopWait.h"
#include "records/CaptureAnnouncer.h"
#include "targets/CaptureDateParser.h"

namespace qm {

namespace {

using AccessAnswer = std::pair<bool, std::optional<PlatformError>>;

// Uses the full-access request where the store supports it, otherwise the per-entity reminder
// request. Both completions are folded into one pair, so the waiter sees a single shape.
void requestAccess(EventStore& store, std::function<void(AccessAnswer)> answer)
{
    auto completion = [answer = std::move(answer)](bool granted, std::optional<PlatformError> error) {
        answer({granted, std::move(error)});
    };
    if (store.supportsFullAccessRequests()) {
        store.requestFullAccessToReminders(std::move(completion));
    } else {
        store.requestAccess(EventStoreEntityType::reminder, std::move(completion));
    }
}

}  // namespace

RemindersTarget::RemindersTarget(EventStore::Factory eventStores, MainLoop& mainLoop, const Clock& clock,
                                 CaptureAnnouncer& landing, CancellationToken shutdown)
    : CaptureTarget(kCommandName, /*needsPicker=*/false), eventStores_(std::move(eventStores)),
      mainLoop_(mainLoop), clock_(clock), landing_(landing), shutdown_(std::move(shutdown))
{
}

std::vector<PickerOption> RemindersTarget::pickerOptions(const CancellationToken&)
{
    return {};
}

void RemindersTarget::send(const std::string& text, const std::optional<PickerOption>&)
{
    const std::string line = text::trimmed(text);
    // A blank line returns before any store is made or access is asked for.
    if (line.empty()) {
        return;
    }
    const std::shared_ptr<EventStore> store = eventStores_();
    // The shared_ptr copy in the lambda keeps the store alive while the main loop runs the
    // request.
    const AccessAnswer access = awaitOnMainLoop<AccessAnswer>(
        mainLoop_, shutdown_,
        [store](std::function<void(AccessAnswer)> answer) { requestAccess(*store, std::move(answer)); });
    // An error wins over the granted flag: it is thrown even if access was reported as granted.
    if (access.second) {
        throw *access.second;
    }
    if (!access.first) {
        throw PlatformError(kErrorDomain, kAccessDeniedCode, kAccessDeniedDescription);
    }

    const CaptureDateParseResult parsed = CaptureDateParser::parseTitleAndDate(line, clock_.now());
    Reminder reminder;
    reminder.title = parsed.title;
    if (parsed.date) {
        DateComponents due = Calendar::current().components(*parsed.date);
        // Due components keep only minute precision, with the weekday left unset. For example, a
        // parsed 14:30:45 is due at 14:30.
        due.second = 0;
        due.weekday = 0;
        if (parsed.hasTime) {
            // The alarm uses the parsed instant itself, seconds included, not the trimmed
            // components.
            reminder.alarms.push_back(EventStoreAlarm{*parsed.date});
        } else {
            // The parser's time of a day-only date means nothing: due that day, no alarm.
            due.hour = 0;
            due.minute = 0;
            reminder.dueDateIsAllDay = true;
        }
        reminder.dueDateComponents = due;
    }
    // The default list is checked only after access and parsing, so a missing list surfaces just
    // before the save.
    const std::optional<EventStoreCalendar> list = store->defaultCalendarForNewReminders();
    if (!list) {
        throw PlatformError(kErrorDomain, kNoDefaultListCode, kNoDefaultListDescription);
    }
    reminder.calendar = list;
    if (auto error = store->saveReminder(reminder)) {
        throw *error;
    }
    landing_.announce(commandName(), line, "Reminders · " + list->title, std::string(kRevealPath),
                      std::nullopt,
                      /*parksLoop=*/true);
    // The log shows the due date as a UTC description, or "nil" when none was parsed.
    Log::log(fmt::format("📝 RemindersTarget: Successfully scheduled reminder in the Reminders collection: "
                         "'{}' with due date: {}",
                         parsed.title, parsed.date ? UtcTimestamp::description(*parsed.date) : "nil"));
}

}  // namespace qm
