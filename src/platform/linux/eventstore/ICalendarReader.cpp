/*
 * Reads the first to-do or event of an iCalendar text into a Reminder or a CalendarEvent, using
 * libical under icalendarLock(). Each reader parses the text into a component tree that is freed
 * on return, and finds the item either as the root or among the root's children. It then copies
 * the item's UID, summary, description, times and absolute alarms. Times that carry a zone or are
 * in UTC are converted by libical; floating ones are read in the caller's time zone.
 */
#include "platform/linux/eventstore/ICalendarReader.h"

#include <memory>
#include <string>

#include "base/Calendar.h"
#include "platform/linux/eventstore/ICalendarZone.h"

namespace qm {

namespace {

// Deleter that frees the parsed tree with icalcomponent_free on every return path.
struct FreeParsedComponent {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using ParsedComponent = std::unique_ptr<icalcomponent, FreeParsedComponent>;

// libical needs a NUL-terminated string, and a string_view need not end in one, so the text is
// copied first.
ParsedComponent parse(std::string_view text)
{
    const std::string copy(text);
    return ParsedComponent(icalparser_parse_string(copy.c_str()));
}

// Returns the root itself when it is of `kind`, such as a bare VTODO. Otherwise it returns the
// first child of that kind, as in a VCALENDAR that wraps it, and null for a null root.
icalcomponent* firstItem(icalcomponent* root, icalcomponent_kind kind)
{
    if (!root) {
        return nullptr;
    }
    if (icalcomponent_isa(root) == kind) {
        return root;
    }
    return icalcomponent_get_first_component(root, kind);
}

// Gives an empty string both when the property is absent and when it has no text value.
std::string propertyText(icalcomponent* item, icalproperty_kind kind)
{
    icalproperty* property = icalcomponent_get_first_property(item, kind);
    const char* value = property ? icalvalue_get_text(icalproperty_get_value(property)) : nullptr;
    return value ? value : "";
}

// Unlike propertyText, this tells an absent property (nullopt) from an empty one.
std::optional<std::string> optionalTextOf(icalcomponent* item, icalproperty_kind kind)
{
    if (!icalcomponent_get_first_property(item, kind)) {
        return std::nullopt;
    }
    return propertyText(item, kind);
}

// Seconds since 1970 of a date-time; a floating one is read in `zone`.
double instant(icaltimetype time, const std::string& zoneId)
{
    // A zoned or UTC time has an absolute instant that libical computes. A floating time is taken
    // as wall-clock time in zoneId's calendar, or in the current calendar when the id is unknown,
    // and gives 0 when no date can be formed.
    if (time.zone || icaltime_is_utc(time)) {
        return static_cast<double>(icaltime_as_timet_with_zone(time, time.zone));
    }
    const auto calendar = Calendar::withTimeZone(zoneId).value_or(Calendar::current());
    return calendar.date(DateComponents{time.year, time.month, time.day, time.hour, time.minute, time.second})
        .value_or(0);
}

// Keeps only alarms with an absolute trigger time. A trigger given as a duration relative to the
// item has a null time and is skipped, and an absolute time without a zone is read as UTC.
std::vector<EventStoreAlarm> alarmsOf(icalcomponent* item)
{
    std::vector<EventStoreAlarm> alarms;
    for (icalcomponent* alarm = icalcomponent_get_first_component(item, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(item, ICAL_VALARM_COMPONENT)) {
        icalproperty* property = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (!property) {
            continue;
        }
        const icaltriggertype trigger = icalproperty_get_trigger(property);
        if (!icaltime_is_null_time(trigger.time)) {
            alarms.push_back(EventStoreAlarm{static_cast<double>(icaltime_as_timet_with_zone(
                trigger.time, trigger.time.zone ? trigger.time.zone : icaltimezone_get_utc_timezone()))});
        }
    }
    return alarms;
}

}  // namespace

std::optional<Reminder> ICalendarReader::todo(std::string_view text, const std::string& timeZoneId)
{
    // The lock is declared before the tree, so it is released only after the tree has been freed.
    std::lock_guard lock(icalendarLock());
    const ParsedComponent root = parse(text);
    icalcomponent* item = firstItem(root.get(), ICAL_VTODO_COMPONENT);
    if (!item) {
        return std::nullopt;
    }
    Reminder reminder;
    reminder.calendarItemIdentifier = propertyText(item, ICAL_UID_PROPERTY);
    reminder.title = propertyText(item, ICAL_SUMMARY_PROPERTY);
    reminder.notes = optionalTextOf(item, ICAL_DESCRIPTION_PROPERTY);
    if (icalcomponent_get_first_property(item, ICAL_DUE_PROPERTY)) {
        const icaltimetype due = icalcomponent_get_due(item);
        // An all-day due (VALUE=DATE) keeps only its date, with the time fields zero, and is
        // flagged all-day. A timed due becomes wall-clock components in timeZoneId, with the
        // seconds and weekday zeroed.
        if (due.is_date) {
            reminder.dueDateComponents = DateComponents{due.year, due.month, due.day, 0, 0, 0, 0};
            reminder.dueDateIsAllDay = true;
        } else {
            const auto calendar = Calendar::withTimeZone(timeZoneId).value_or(Calendar::current());
            DateComponents local = calendar.components(instant(due, timeZoneId));
            local.second = 0;
            local.weekday = 0;
            reminder.dueDateComponents = local;
        }
    }
    reminder.alarms = alarmsOf(item);
    return reminder;
}

std::optional<CalendarEvent> ICalendarReader::event(std::string_view text, const std::string& timeZoneId)
{
    std::lock_guard lock(icalendarLock());
    const ParsedComponent root = parse(text);
    icalcomponent* item = firstItem(root.get(), ICAL_VEVENT_COMPONENT);
    // An event without DTSTART has no start to place it by, so it is not read.
    if (!item || !icalcomponent_get_first_property(item, ICAL_DTSTART_PROPERTY)) {
        return std::nullopt;
    }
    CalendarEvent event;
    event.eventIdentifier = propertyText(item, ICAL_UID_PROPERTY);
    event.title = propertyText(item, ICAL_SUMMARY_PROPERTY);
    event.notes = optionalTextOf(item, ICAL_DESCRIPTION_PROPERTY);
    event.startDate = instant(icalcomponent_get_dtstart(item), timeZoneId);
    // The end comes from DTEND if present, else from the start plus DURATION in seconds (PT1H adds
    // 3600), else the event ends at its start.
    if (icalcomponent_get_first_property(item, ICAL_DTEND_PROPERTY)) {
        event.endDate = instant(icalcomponent_get_dtend(item), timeZoneId);
    } else if (icalcomponent_get_first_property(item, ICAL_DURATION_PROPERTY)) {
        event.endDate = *event.startDate + icaldurationtype_as_int(icalcomponent_get_duration(item));
    } else {
        event.endDate = event.startDate;
    }
    event.alarms = alarmsOf(item);
    return event;
}

}  // namespace qm
