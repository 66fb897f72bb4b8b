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
