#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qm {

// The thread of a connection (the X keyboard's, the X clipboard's): it waits
// for the connection's socket, for commands from other threads (enqueue) and
// for the next deadline, and hands each to its owner. Everything the owner
// does with its connection happens here. It knows nothing of what speaks on
// the socket.
class ConnectionLoop {
public:
    using Clock = std::chrono::steady_clock;

    struct Hooks {
        // Reads and handles the events the connection has for us.
        std::function<void()> handlePending;
        // The earliest time something is due, if anything is.
        std::function<std::optional<Clock::time_point>()> nextDeadline;
        // Runs whatever is due by now.
        std::function<void(Clock::time_point now)> runDue;
        // The connection closed or failed: the loop ends after this.
        std::function<void()> connectionLost;
    };

    ConnectionLoop(int connectionFd, Hooks hooks);
    // Stops and joins the thread.
    ~ConnectionLoop();
    ConnectionLoop(const ConnectionLoop&) = delete;
    ConnectionLoop& operator=(const ConnectionLoop&) = delete;

    // Starts the thread, named after `threadLabel` (ThreadName).
    void start(const char* threadLabel);
    void stop();
    // Runs `command` on the loop's thread, in the order given. Any thread.
    void enqueue(std::function<void()> command);
    bool onLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    // The loop's thread: the time it woke last, read once for all who ask
    // until it waits again (a key's handling, what is due, the next wait's
    // timeout). A key comes two wakes a person's pace apart, each reading
    // the clock a handful of times otherwise; what is due by it fires late
    // by no more than the handling of that wake.
    Clock::time_point now();
    // The loop's thread: what the time is, as an event just handled tells it
    // (its sender's timestamp against an earlier reading of the clock). now()
    // answers it until the loop waits again, unless the clock was read since
    // the wake. An event's wake then reads no clock at all: the wait after it
    // is timed from the event, late by no more than the event took to come.
    void noteTime(Clock::time_point estimate)
    {
        if (!wokeAt_) {
            wokeAt_ = estimate;
        }
    }

private:
    void run();
    void wake();
    int timeoutMs(std::optional<Clock::time_point> deadline);

    const int connectionFd_;
    const Hooks hooks_;
    const int wakeFd_;
    const int waitFd_;
    std::mutex commandsMutex_;
    std::vector<std::function<void()>> commands_;
    std::atomic<bool> stopping_{false};
    // The loop's thread only: what now() read since the last wake.
    std::optional<Clock::time_point> wokeAt_;
    std::thread thread_;
};

}  // namespace qm
