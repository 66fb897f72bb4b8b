#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace qm {

// Thaws a frozen keyboard whatever the tap's callback does: once a grabbed key
// has waited `limit`, `thaw` runs on the watchdog's own thread (which replays
// the key). The X thread marks the freeze and claims the thaw with two atomic
// operations, so nothing between the grabbed press and its release waits for
// another thread; the watchdog looks every few milliseconds, and only while
// grabs are installed (armed), so ordinary typing costs it nothing.
class X11GrabWatchdog {
public:
    X11GrabWatchdog(std::chrono::milliseconds limit, std::function<void()> thaw);
    ~X11GrabWatchdog();
    X11GrabWatchdog(const X11GrabWatchdog&) = delete;
    X11GrabWatchdog& operator=(const X11GrabWatchdog&) = delete;

    // Grabs are in place (or no longer): watch, or sleep.
    void setArmed(bool armed);

    // A grabbed key froze the keyboard; returns the token to claim the thaw with.
    std::uint64_t frozen();
    // True when the caller is the one to thaw (the watchdog did not).
    bool claim(std::uint64_t token);
    // How many keys the watchdog released.
    std::uint64_t releases() const { return releases_.load(); }

private:
    void run();

    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds limit_;
    const std::function<void()> thaw_;
    std::atomic<std::uint64_t> frozenToken_{0};
    std::atomic<std::int64_t> frozenSince_{0};
    std::atomic<std::uint64_t> releases_{0};
    std::uint64_t nextToken_ = 0;  // X thread only

    std::mutex mutex_;
    std::condition_variable wake_;
    bool armed_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qm
