#include "platform/keyboard/ConnectionLoop.h"

#include <algorithm>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/runtime/ThreadName.h"

namespace qm {

ConnectionLoop::ConnectionLoop(int connectionFd, Hooks hooks)
    : connectionFd_(connectionFd), hooks_(std::move(hooks)), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

ConnectionLoop::~ConnectionLoop()
{
    stop();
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

int ConnectionLoop::timeoutMs(std::optional<Clock::time_point> deadline)
{
    if (!deadline) {
        return -1;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long>(ms, 0, 60'000));
}

void ConnectionLoop::run()
{
    pollfd fds[2] = {{connectionFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stopping_.load()) {
        hooks_.handlePending();
        if (stopping_.load()) {
            break;
        }
        const auto deadline = hooks_.nextDeadline();
        poll(fds, 2, timeoutMs(deadline));
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            hooks_.connectionLost();
            return;
        }
        const bool commanded = (fds[1].revents & POLLIN) != 0;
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
        // An ordinary key wakes the loop with nothing due: it reads no clock.
        // A command may have set a deadline already passed.
        if (deadline || commanded) {
            hooks_.runDue(Clock::now());
        }
    }
}

}  // namespace qm
