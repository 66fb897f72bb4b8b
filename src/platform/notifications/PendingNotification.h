#pragma once

#include <optional>

#include "platform/notifications/NotificationRequest.h"

namespace qm {

// A request that waits for its trigger, as the schedule keeps it.
struct PendingNotification {
    NotificationRequest request;  // always with a trigger, its registration time set
    // When it fires next; nothing for a calendar match that never comes.
    std::optional<double> fireAt;
};

}  // namespace qm
