#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <asio.hpp>

namespace qm {

// The log of connections the MCP server turns away. A local process can open
// thousands a second: the first line of a burst is written at once, the rest
// are counted, and at most one line a second says how many there were. Server
// thread only.
class MCPRefusalLog {
public:
    MCPRefusalLog(asio::io_context& io, std::chrono::milliseconds interval);

    // One connection turned away; `line` says why ("⚠️ MCP connection ...").
    void report(std::string line);
    // Writes what is still counted and stops the timer (the server stops).
    void flush();

private:
    void writePending();

    asio::steady_timer timer_;
    const std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point lastWritten_{};
    bool written_ = false;
    bool timerArmed_ = false;
    std::size_t pending_ = 0;
    std::string lastLine_;
};

}  // namespace qm
