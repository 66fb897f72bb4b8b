#pragma once

#include <cstdint>

namespace qm {

// What a keyboard backend reports about itself, on its own thread
// (KeyboardIntent::setFaultHandler).
enum class KeyboardFault : std::uint8_t {
    // A key held back for the capture road was let go by the backend's
    // watchdog before the road answered: it reached the field whatever the
    // answer was.
    grabReleasedByWatchdog,
    // The connection to the display server is gone: no key arrives any more.
    connectionLost,
    // Another application holds the whole keyboard (a password prompt, a
    // screen locker): secure input is on until it lets go.
    foreignGrabStarted,
    foreignGrabEnded,
};

}  // namespace qm
