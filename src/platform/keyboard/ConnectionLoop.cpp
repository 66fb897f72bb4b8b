#include "platform/keyboard/ConnectionLoop.h"

#include <algorithm>
#include <cstdint>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/runtime/ThreadName.h"

namespace qm {

namespace {

// What each descriptor of the loop's set stands for.
enum ConnectionLoopSource : std::uint32_t { connectionSource, commandSource };

}  // namespace

// The set is kept by the kernel rather than handed over at every wait
// (epoll, not poll): a wait registers no descriptor and walks none.
ConnectionLoop::ConnectionLoop(int connectionFd, Hooks hooks)
    : connectionFd_(connectionFd), hooks_(std::move(hooks)), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      waitFd_(epoll_create1(EPOLL_CLOEXEC))
{
    epoll_event connection{};
    connection.events = EPOLLIN;
    connection.data.u32 = connectionSource;
    epoll_ctl(waitFd_, EPOLL_CTL_ADD, connectionFd_, &connection);
    epoll_event command{};
    command.events = EPOLLIN;
    command.data.u32 = commandSource;
    epoll_ctl(waitFd_, EPOLL_CTL_ADD, wakeFd_, &command);
}

ConnectionLoop::~ConnectionLoop()
{
    stop();
    close(waitFd_);
    close(wakeFd_);
}

void ConnectionLoop::start(const char* threadLabel)
{
    thread_ = std::thread([this, threadLabel] {
        ThreadName::setCurrent(threadLabel);
        run();
    });
}

void ConnectionLoop::stop()
{
    stopping_.store(true);
    wake();
    if (thread_.joinable() && !onLoopThread()) {
        thread_.join();
    }
}

void ConnectionLoop::enqueue(std::function<void()> command)
{
    {
        std::lock_guard lock(commandsMutex_);
        commands_.push_back(std::move(command));
    }
    wake();
}

void ConnectionLoop::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

ConnectionLoop::Clock::time_point ConnectionLoop::now()
{
    if (!wokeAt_) {
        wokeAt_ = Clock::now();
    }
    return *wokeAt_;
}

int ConnectionLoop::timeoutMs(std::optional<Clock::time_point> deadline)
{
    if (!deadline) {
        return -1;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now()).count();
    return static_cast<int>(std::clamp<long>(ms, 0, 60'000));
}

void ConnectionLoop::run()
{
    while (!stopping_.load()) {
        hooks_.handlePending();
        if (stopping_.load()) {
            break;
        }
        const auto deadline = hooks_.nextDeadline();
        const int timeout = timeoutMs(deadline);
        epoll_event events[2];
        const int ready = epoll_wait(waitFd_, events, 2, timeout);
        wokeAt_.reset();
        bool commanded = false;
        for (int index = 0; index < ready; ++index) {
            if (events[index].data.u32 == commandSource) {
                commanded = (events[index].events & EPOLLIN) != 0;
            } else if ((events[index].events & (EPOLLERR | EPOLLHUP)) != 0) {
                hooks_.connectionLost();
                return;
            }
        }
        if (commanded) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
            std::vector<std::function<void()>> commands;
            {
                std::lock_guard lock(commandsMutex_);
                commands.swap(commands_);
            }
            for (auto& command : commands) {
                command();
            }
        }
        // A wait that ended early ended for the connection or a command:
        // nothing was due by then, unless the wait ran over, and the next wait,
        // timed once the events are handled, ends at once. So an ordinary key
        // reads no clock here, and a busy connection starves nothing: a wait
        // that was to end at once runs what is due whatever woke it. A command
        // may have set a deadline already passed.
        if (commanded || (deadline && (ready == 0 || timeout == 0))) {
            hooks_.runDue(now());
        }
    }
}

}  // namespace qm
