#include "platform/linux/keyboard/X11GrabWatchdog.h"

#include "platform/runtime/ThreadName.h"

namespace qm {

namespace {

constexpr std::chrono::milliseconds lookEvery{5};

}  // namespace

X11GrabWatchdog::X11GrabWatchdog(std::chrono::milliseconds limit, std::function<void()> thaw)
    : limit_(limit), thaw_(std::move(thaw))
{
    thread_ = std::thread([this] {
        ThreadName::setCurrent("com.quillmarker.app.x11-watchdog");
        run();
    });
}

X11GrabWatchdog::~X11GrabWatchdog()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void X11GrabWatchdog::setArmed(bool armed)
{
    {
        std::lock_guard lock(mutex_);
        armed_ = armed;
    }
    wake_.notify_all();
}

std::uint64_t X11GrabWatchdog::frozen()
{
    const std::uint64_t token = ++nextToken_;
    frozenSince_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    frozenToken_.store(token, std::memory_order_release);
    return token;
}

bool X11GrabWatchdog::claim(std::uint64_t token)
{
    std::uint64_t expected = token;
    return frozenToken_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

void X11GrabWatchdog::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // A freeze can outlast the grabs' removal (the key was pressed just before).
        if (!armed_ && frozenToken_.load() == 0) {
            wake_.wait(lock, [this] { return stopping_ || armed_; });
            continue;
        }
        wake_.wait_for(lock, lookEvery);
        const std::uint64_t token = frozenToken_.load(std::memory_order_acquire);
        if (token == 0) {
            continue;
        }
        const Clock::time_point since{Clock::duration(frozenSince_.load(std::memory_order_relaxed))};
        // Looking every few milliseconds, act early enough that no freeze exceeds the limit.
        if (Clock::now() - since + lookEvery >= limit_ && claim(token)) {
            releases_.fetch_add(1);
            lock.unlock();
            thaw_();
            lock.lock();
        }
    }
}

}  // namespace qm
