#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace qm {

// The keyboard's passive grabs on the root window: the trigger terminators
// while a trigger could complete, every typing key while a capture is being
// opened, the suggestion keys while suggestions show, the shortcuts. Each
// grab names a key and the modifiers held with it (X modifier masks); the
// lock modifiers in effect (Caps Lock, Num Lock: the keyboard grabs again
// when they change) are added to each. The server checks each new grab
// against every grab on the window, so a grab for every lock combination
// would cost quadratically more, and the typing keys are grabbed while a key
// is frozen. A combination that another client already holds fails with
// BadAccess, which the X error handler swallows: it is then only observed.
//
// A grab either freezes the keyboard until the press is answered
// (synchronous: the press can be replayed to its window) or not
// (asynchronous: the press is ours alone, and given back by typing it again;
// a keyboard never freezes on it, whatever becomes of this process).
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
    struct Grab {
        std::uint32_t keyCode = 0;
        unsigned int modifiers = 0;  // X modifier mask, without the locks
        bool freezes = true;
        friend bool operator==(const Grab&, const Grab&) = default;
    };

    X11KeyGrabs(void* display, unsigned long rootWindow);

    // Grabs exactly `grabs` from now on, letting go of every other, for the
    // locked modifiers `locks` (X modifier mask: Lock, Mod2; others ignored).
    void grabOnly(std::vector<Grab> grabs, unsigned int locks);
    void removeAll() { grabOnly({}, locks_); }
    bool any() const { return !installed_.empty(); }
    bool grabbed(std::uint32_t xKeyCode) const;
    // Whether any grab in place freezes the keyboard.
    bool anyFreezes() const;
    // Whether the grab a press of `xKeyCode` with the core modifier state
    // `state` met freezes the keyboard (true when none in place matches).
    bool freezes(std::uint32_t xKeyCode, unsigned int state) const;

    // Runs `type` (which types a press of `xKeyCode` again) with the grab of
    // `xKeyCode` at `state` out of the way, so that the press reaches the
    // window with the focus: how a press taken by a grab that does not
    // freeze is given back.
    void letThrough(std::uint32_t xKeyCode, unsigned int state, const std::function<void()>& type);

    // Whether a press of `xKeyCode`, with the core modifier state `state`,
    // that the server handled after request `serial` may have met one of
    // these grabs.
    bool mayHaveMet(std::uint32_t xKeyCode, unsigned long serial, unsigned int state) const;

private:
    struct Span {
        unsigned long installedAt = 0;
        unsigned long removedAt = 0;  // 0: still in place
    };
    struct Key {
        std::array<Span, 4> spans{};
        std::uint8_t latest = 0;
        bool installed = false;
        // The modifiers (locks included) it is or was last grabbed with.
        std::vector<unsigned int> states;
    };
    void send(const Grab& grab, bool install);
    void noteKey(std::uint32_t xKeyCode, unsigned long firstRequest, unsigned long nextRequest);

    void* display_;
    unsigned long root_;
    std::array<Key, 256> keys_{};
    std::vector<Grab> installed_;
    unsigned int locks_ = 0;
};

}  // namespace qm
