#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace qm {

// The keys this process sent through XTEST, oldest first, to tell them from
// the keys other XTEST clients (xdotool, a remote-desktop server) send
// through the same device: a key from that device is ours when it is the
// press or release at the head of the queue, sent no longer ago than
// `maxAge`. Anything else from the device was typed by someone else and
// leaves the queue as it is, so foreign keys may come in between. A head the
// server never delivered (a key lost with a grab) ages out.
//
// One thread only (the keyboard's X thread).
class X11PostedKeyQueue {
public:
    using Clock = std::chrono::steady_clock;

    explicit X11PostedKeyQueue(std::chrono::milliseconds maxAge = std::chrono::milliseconds(1000))
        : maxAge_(maxAge)
    {
    }

    void sent(std::uint32_t xKeyCode, bool press, Clock::time_point at);
    // True, and the head removed, when the key is the one at the head.
    bool takeIfOurs(std::uint32_t xKeyCode, bool press, Clock::time_point now);
    bool empty() const { return keys_.empty(); }
    // Whether a key posted is still to come back, once the ones aged out are dropped.
    bool pending(Clock::time_point now);
    std::size_t size() const { return keys_.size(); }

private:
    void dropAged(Clock::time_point now);

    struct Posted {
        std::uint32_t xKeyCode;
        bool press;
        Clock::time_point sentAt;
    };
    std::chrono::milliseconds maxAge_;
    std::deque<Posted> keys_;
};

}  // namespace qm
