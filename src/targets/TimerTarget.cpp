/*
 * Sets a notification timer from a captured duration. send parses the trimmed line, has the
 * scheduler set the timer on the main loop through awaitScheduling, and blocks for the result. It
 * then announces the fire time that the scheduler reported. The constructor declares the
 * notifications permission the target needs.
 */
#include "targets/TimerTarget.h"

#include <fmt/format.h>

#include "base/Log.h"
#include "base/Text.h"
#include "base/UtcTimestamp.h"
#include "records/CaptureAnnouncer.h"
#include "targets/CaptureDateParser.h"
#include "targets/DurationParser.h"
#include "targets/ScheduledCaptureWait.h"

namespace qm {

TimerTarget::TimerTarget(NotificationScheduler& scheduler, MainLoop& mainLoop, CaptureAnnouncer& landing,
                         CancellationToken shutdown)
    : CaptureTarget(kCommandName, /*needsPicker=*/false, {CapturePermission::notifications}),
      scheduler_(scheduler), mainLoop_(mainLoop), landing_(landing), shutdown_(std::move(shutdown))
{
}

std::vector<PickerOption> TimerTarget::pickerOptions(const CancellationToken&)
{
    return {};
}

// Unlike the other targets, a blank line is not skipped here; it goes to DurationParser::parse as
// is.
void TimerTarget::send(const std::string& text, const std::optional<PickerOption>&)
{
    const std::string line = text::trimmed(text);
    const DurationParseResult parsed = DurationParser::parse(line);
    const ScheduledNotificationResult scheduled =
        awaitScheduling(mainLoop_, shutdown_, [this, parsed](NotificationScheduler::ScheduleCompletion done) {
            scheduler_.scheduleTimer(parsed.interval, parsed.label, NotificationScheduler::newIdentifier(),
                                     std::move(done));
        });
    // Timers are not parked as open loops, and "timer" is passed in the slot other targets leave
    // empty.
    landing_.announce(commandName(), line,
                      "Timer set — fires at " + CaptureDateParser::formatTime(scheduled.fireDate),
                      std::nullopt, std::string("timer"), /*parksLoop=*/false);
    Log::log(fmt::format("⏱️ TimerTarget: Scheduled timer for {} ({}), fireDate={}",
                         parsed.displayDuration, parsed.label.value_or("no label"),
                         UtcTimestamp::description(scheduled.fireDate)));
}

}  // namespace qm
