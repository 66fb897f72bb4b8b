#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qm {

// The synchronous passive grabs on the trigger terminators (Space, Return,
// keypad Enter), for every variant of Caps Lock and Num Lock, with and without
// Shift. A variant that another client already holds fails with BadAccess,
// which the X error handler swallows: that combination is then only observed.
//
// Each install and removal is remembered by the request serial it went out
// with, since a key the server handled before the grab was in place (a fast
// typist, keys sent back to back) carries an older serial: mayHaveMet tells
// whether a key could have been grabbed at all.
//
// One thread only (the keyboard's X thread); `display` is an Xlib Display*.
class X11KeyGrabs {
public:
    X11KeyGrabs(void* display, unsigned long rootWindow, std::vector<std::uint32_t> keyCodes);

    void install();
    void remove();
    bool installed() const { return installed_; }
    const std::vector<std::uint32_t>& keyCodes() const { return keyCodes_; }

    // Whether a press of `xKeyCode` that the server handled after request
    // `serial` may have met one of these grabs.
    bool mayHaveMet(std::uint32_t xKeyCode, unsigned long serial) const;

private:
    struct Span {
        unsigned long installedAt = 0;
        unsigned long removedAt = 0;  // 0: still in place
    };
    void send(bool grab);

    void* display_;
    unsigned long root_;
    std::vector<std::uint32_t> keyCodes_;
    bool installed_ = false;
    std::array<Span, 4> spans_{};
    std::size_t latest_ = 0;
    bool anySpan_ = false;
};

}  // namespace qm
