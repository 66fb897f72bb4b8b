#pragma once

#include <initializer_list>
#include <string>

typedef struct DBusConnection DBusConnection;

namespace qm {

// Subscriptions of a connection of this program's own to the accessibility bus.
class AtSpiMatchRules {
public:
    // Asks the bus daemon to drop each of `rules`, without waiting for its
    // answers: the caller's next subscription is answered after these were
    // carried out, and what still comes before that answer is left unheard.
    // Sent at once, as nothing else runs the connection's loop.
    static void removeUnanswered(DBusConnection* connection, std::initializer_list<std::string> rules);
};

}  // namespace qm
