#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qm {

// The keyboard's synchronous passive grabs on the root window: the trigger
// terminators while a trigger could complete, every typing key while a
// capture is being opened. A key is grabbed with the lock modifiers in effect
// (Caps Lock, Num Lock: the keyboard grabs again when they change), alone and
// with Shift, AltGr or both. The server checks each new grab against every
// grab on the window, so a grab for every lock combination would cost
// quadratically more, and the typing keys are grabbed while a key is frozen.
// A combination that another client already holds fails with BadAccess, which
// the X error handler swallows: it is then only observed.
//
// The server keeps one grab per client, key and modifiers, so the sets are
// changed as a whole (grabOnly): two owners grabbing and letting go of the same
// key would take each other's grab away.
//
// Each install and removal is remembered per key code by the request serial it
// went out with, since a key the server handled before the grab was in place
// (a fast typist, keys sent back to back) carries an older serial: mayHaveMet
// tells whether a key could have been grabbed at all.
//
// One thread only (the keyboard's X thread); `display` is an Xlib Display*.
class X11KeyGrabs {
public:
    X11KeyGrabs(void* display, unsigned long rootWindow);

    // Grabs exactly `keyCodes` from now on, letting go of every other, for
    // the locked modifiers `locks` (X modifier mask: Lock, Mod2; others ignored).
    void grabOnly(const std::vector<std::uint32_t>& keyCodes, unsigned int locks);
    void removeAll() { grabOnly({}, locks_); }
    bool any() const { return count_ > 0; }
    bool grabbed(std::uint32_t xKeyCode) const;

    // Whether a press of `xKeyCode` that the server handled after request
    // `serial` may have met one of these grabs.
    bool mayHaveMet(std::uint32_t xKeyCode, unsigned long serial) const;

private:
    struct Span {
        unsigned long installedAt = 0;
        unsigned long removedAt = 0;  // 0: still in place
    };
    struct Key {
        std::array<Span, 4> spans{};
        std::uint8_t latest = 0;
        bool installed = false;
    };
    void send(std::uint32_t xKeyCode, bool grab);

    void* display_;
    unsigned long root_;
    std::array<Key, 256> keys_{};
    std::size_t count_ = 0;
    unsigned int locks_ = 0;
};

}  // namespace qm
