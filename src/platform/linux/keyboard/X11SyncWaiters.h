#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class X11PostedKeyQueue;

// The syncs waiting for the keys posted before them to come back. Every key
// we post meets our grab of every typing key while a capture opens, and
// reaches its window only once the X thread has let it through; until then
// the server holds it and the keys after it, while another client (the
// overlay taking the keyboard) may move the focus. X thread only.
class X11SyncWaiters {
public:
    using Clock = std::chrono::steady_clock;

    explicit X11SyncWaiters(X11PostedKeyQueue& posted) : posted_(posted) {}

    void add(std::shared_ptr<std::promise<bool>> done, Clock::time_point until)
    {
        waiting_.push_back({std::move(done), until});
    }
    // Cheaper than answer() with nothing waiting: no clock is read for it.
    bool waiting() const { return !waiting_.empty(); }
    // Answers all, once no key posted is still to come; those out of time, with false.
    void answer(Clock::time_point now);
    // The connection is gone: every sync is answered false.
    void failAll();
    // The earliest time a sync runs out, if one waits.
    std::optional<Clock::time_point> nextDeadline() const;

private:
    struct Waiting {
        std::shared_ptr<std::promise<bool>> done;
        Clock::time_point until;
    };
    X11PostedKeyQueue& posted_;
    std::vector<Waiting> waiting_;
};

}  // namespace qm
