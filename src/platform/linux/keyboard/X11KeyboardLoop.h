#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qm {

// The X keyboard's thread: it waits for the X connection, for commands from
// other threads (enqueue) and for the next deadline, and hands each to the
// keyboard. Everything the keyboard does with its X connection happens here.
class X11KeyboardLoop {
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

    X11KeyboardLoop(int connectionFd, Hooks hooks);
    // Stops and joins the thread.
    ~X11KeyboardLoop();
    X11KeyboardLoop(const X11KeyboardLoop&) = delete;
    X11KeyboardLoop& operator=(const X11KeyboardLoop&) = delete;

    // Starts the thread, named after `threadLabel` (ThreadName).
    void start(const char* threadLabel);
    void stop();
    // Runs `command` on the loop's thread, in the order given. Any thread.
    void enqueue(std::function<void()> command);
    bool onLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();
    void wake();
    static int timeoutMs(std::optional<Clock::time_point> deadline);

    const int connectionFd_;
    const Hooks hooks_;
    const int wakeFd_;
    std::mutex commandsMutex_;
    std::vector<std::function<void()>> commands_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace qm
