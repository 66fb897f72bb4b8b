#pragma once

namespace qm {

// A permission a target needs before a line is sent to it. The commit asks
// for each one its target declares; a refusal fails the capture before the
// target sees the line.
enum class CapturePermission {
    // Alerts may be shown: the target's line ends as a scheduled notification.
    notifications,
    // The calendars may be written.
    calendar,
};

}  // namespace qm
