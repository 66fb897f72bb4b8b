#pragma once

#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/notifications/PendingNotification.h"
#include "platform/notifications/UserNotification.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MainLoop.h"

namespace qm {

// The requests that wait for their trigger, armed on the main loop's timers:
// the one schedule behind every user-notification centre. A centre supplies
// how a due notification is shown and, where pending requests outlive the
// process, how the schedule is written.
//
// The wall clock may be set back while a timer waits: a timer that wakes
// before the clock reads the fire date arms again for the rest, so a request
// is neither lost nor shown early.
//
// Exactly once: when a request comes due, its removal (or, for a repeating
// one, its next fire date) is written first and only then is it shown. A
// write that fails then is the writer's to log; the notification is shown all
// the same, since a missed timer costs the user more than a repeated one.
//
// Any thread may call it; due notifications are shown on the main loop, with
// no lock of the schedule held.
class PendingNotificationSchedule {
public:
    // Shows one notification that came due. Main thread.
    using ShowNow = std::function<void(const UserNotification&)>;
    // Replaces the stored schedule with `entries`; an error when it cannot.
    using Persist = std::function<std::error_code(const std::vector<PendingNotification>& entries)>;

    // Without `persist` the schedule lives in memory only.
    PendingNotificationSchedule(MainLoop& loop, const Clock& clock, ShowNow showNow, Persist persist = {});
    // Cancels every timer: nothing is shown after it.
    ~PendingNotificationSchedule();
    PendingNotificationSchedule(const PendingNotificationSchedule&) = delete;
    PendingNotificationSchedule& operator=(const PendingNotificationSchedule&) = delete;

    // Arms entries read back at start, as stored (they are not written
    // again). A time that passed while the program was off fires at once.
    void restore(std::vector<PendingNotification> entries);

    // Registers `request` (which has a trigger) from now, replacing a pending
    // one under its identifier. When the schedule cannot be written, returns
    // that error and changes nothing.
    std::error_code add(NotificationRequest request);

    // Drops the pending requests of `identifiers` (unknown ones are passed
    // over). The removal stands even when it cannot be written.
    void remove(const std::vector<std::string>& identifiers);
    void removeAll();

    // The pending requests, in the order they were added.
    std::vector<NotificationRequest> requests() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qm
