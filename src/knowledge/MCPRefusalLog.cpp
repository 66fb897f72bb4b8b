/*
 * Limits refusal lines. A line is written at once if it is the first ever, or if nothing is
 * pending and an interval has passed since the last write. Later lines only raise a count and keep
 * the newest text.
 */
#include "knowledge/MCPRefusalLog.h"

#include <fmt/format.h>

#include "base/Log.h"

namespace qm {

MCPRefusalLog::MCPRefusalLog(asio::io_context& io, std::chrono::milliseconds interval)
    : timer_(io), interval_(interval)
{
}

void MCPRefusalLog::report(std::string line)
{
    const auto now = std::chrono::steady_clock::now();
    if (!written_ || (pending_ == 0 && now - lastWritten_ >= interval_)) {
        Log::print(line);
        written_ = true;
        lastWritten_ = now;
        return;
    }
    ++pending_;
    lastLine_ = std::move(line);
    if (timerArmed_) {
        return;
    }
    timerArmed_ = true;
    // The timer is due one interval after the last write: with a 1000 ms interval and a report 200
    // ms after a write, it fires 800 ms later.
    timer_.expires_at(lastWritten_ + interval_);
    timer_.async_wait([this](const std::error_code& error) {
        // A wait cancelled by flush ends with an error and touches nothing.
        if (!error) {
            timerArmed_ = false;
            writePending();
        }
    });
}

void MCPRefusalLog::flush()
{
    timer_.cancel();
    timerArmed_ = false;
    writePending();
}

void MCPRefusalLog::writePending()
{
    if (pending_ == 0) {
        return;
    }
    Log::print(fmt::format("{} ({} {} since the last report)", lastLine_, pending_,
                           pending_ == 1 ? "time" : "times"));
    pending_ = 0;
    lastWritten_ = std::chrono::steady_clock::now();
}

}  // namespace qm
