/*
 * Builds the scheduler's platform errors, pairing each code with a user-facing description; only
 * schedulingFailed keeps the caller's detail message, both in the description and in message_.
 */
#include "targets/NotificationSchedulerError.h"

namespace qm {

namespace {

std::string descriptionOf(NotificationSchedulerError::Code code, const std::string& message)
{
    switch (code) {
    case NotificationSchedulerError::schedulingFailed:
        return "Could not schedule the notification (" + message + ")";
    case NotificationSchedulerError::permissionDenied:
        return "Notifications access was denied. Open Settings → Privacy & Permissions in Quillmarker and "
               "tap Grant next to Notifications.";
    case NotificationSchedulerError::alertsDisabled:
        return "Notifications are allowed but the desktop does not show them for Quillmarker. Turn them on "
               "in "
               "the desktop’s notification settings.";
    }
    // Reached only for an unlisted code; the constructor passes an empty message for it, so the
    // text ends in empty parentheses.
    return "Could not schedule the notification (" + message + ")";
}

}  // namespace

NotificationSchedulerError::NotificationSchedulerError(Code code, std::string message)
    : PlatformError(kDomain, code, descriptionOf(code, code == schedulingFailed ? message : std::string())),
      message_(code == schedulingFailed ? std::move(message) : std::string())
{
}

}  // namespace qm
