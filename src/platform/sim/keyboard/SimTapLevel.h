#pragma once

namespace qm {

// Where an event enters the stand-in's keyboard stream and where a tap sits on
// it. The stand-in's stream has two stages: the keyboard's keys enter at the
// hardware level and pass its taps, then the session's; an event entering at
// the session level passes only the session's taps. Taps made through the
// keyboard seam sit at the session level and the program's own posts enter at
// the hardware level, so every tap sees them; the levels are the stand-in's
// own and only its tests pick another.
enum class SimTapLevel {
    hardware,
    session,
};

}  // namespace qm
