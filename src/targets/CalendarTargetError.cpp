/*
 * Maps each CalendarTargetError code to its user-facing message. It builds the PlatformError from
 * the domain, the code and that message.
 */
#include "targets/CalendarTargetError.h"

namespace qm {

CalendarTargetError::CalendarTargetError(Code code) : PlatformError(kDomain, code, describe(code)) {}

const char* CalendarTargetError::describe(Code code)
{
    switch (code) {
    case emptyInput:
        return "Calendar text is empty. Try: standup tomorrow 2pm";
    case noDateTime:
        return "Could not find a date or time. Try: standup tomorrow 2pm";
    case permissionDenied:
        return "Calendar access was denied. Grant access in Quillmarker’s Settings → Privacy & Permissions → "
               "Calendar.";
    case noWritableCalendar:
        return "No writable calendar found. Add at least one calendar to Quillmarker’s calendar folder.";
    }
    // A code value outside the listed cases gets the no-date message.
    return "Could not find a date or time. Try: standup tomorrow 2pm";
}

}  // namespace qm
