#pragma once

#include <chrono>
#include <optional>

namespace qm {

// When to look again at the daemon's global engine after it changed to one
// not wanted: once it stayed the same for `quiet` (the shell goes through
// engines of its own while it starts and switches sources), but never later
// than `longest` after the first change of the wait, however often it keeps
// changing: a desktop whose focus moves back and forth between input method
// clients changes it every moment, and a wait that ended only when the
// changes stop would never ask for the wanted engine again.
class IBusGlobalEngineWait {
public:
    using Clock = std::chrono::steady_clock;

    IBusGlobalEngineWait(std::chrono::milliseconds quiet, std::chrono::milliseconds longest)
        : quiet_(quiet), longest_(longest)
    {
    }

    struct Look {
        // What lookDue() is given when the time comes.
        unsigned ticket = 0;
        std::chrono::milliseconds in{0};
    };

    // The global engine changed at `now`: the look to set up, which replaces
    // any set up before it; nothing when the one set up already is the
    // wait's last.
    std::optional<Look> changed(Clock::time_point now);

    // The time of the look `ticket` came: whether to look now, which ends
    // the wait. A look replaced by a later one is not taken.
    bool lookDue(unsigned ticket);

    bool waiting() const { return began_.has_value(); }

private:
    std::chrono::milliseconds quiet_;
    std::chrono::milliseconds longest_;
    std::optional<Clock::time_point> began_;
    Clock::time_point due_;
    unsigned ticket_ = 0;
};

}  // namespace qm
