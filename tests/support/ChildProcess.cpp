/*
 * Starts a test helper program with posix_spawnp and owns its process id until the child is
 * reaped. stdout goes to a given descriptor or /dev/null, stdin comes from a given descriptor,
 * stderr goes to /dev/null when quiet, and keepOpen descriptors survive exec. Once stop, kill,
 * running or waitForExit sees the child end, it resets pid_ to 0, so later calls and the
 * destructor do nothing. A move hands the id over and leaves the source at 0.
 */
#include "support/ChildProcess.h"

#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/LineReader.h"

extern char** environ;

namespace qm::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (options.stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.stdinFd, STDIN_FILENO);
    }
    if (options.quiet) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // dup2 onto itself clears close-on-exec for the descriptors the child needs.
    for (int fd : options.keepOpen) {
        posix_spawn_file_actions_adddup2(&actions, fd, fd);
    }
    std::vector<char*> args;
    for (const auto& arg : argv) {
        // posix_spawnp takes non-const char pointers. The strings in argv stay alive until the
        // call returns.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // posix_spawnp searches PATH for args[0] and passes this process's environment to the child.
    const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = 0;
        throw std::runtime_error("cannot start " + argv.front() + " (run scripts/setup)");
    }
}

ChildProcess::~ChildProcess()
{
    stop();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, 0)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        // The child this object already owns is stopped before it takes over the other one's id.
        stop();
        pid_ = std::exchange(other.pid_, 0);
    }
    return *this;
}

bool ChildProcess::running()
{
    if (pid_ <= 0) {
        return false;
    }
    // With WNOHANG, waitpid returns the pid only once the child has exited. That reaps it, so pid_
    // is cleared.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return false;
    }
    return true;
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGCONT);  // a test may have stopped it on purpose
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Polls every 5 ms for up to grace after SIGTERM. If the child still has not exited, it is
    // killed and then waited for without a limit.
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = 0;
}

void ChildProcess::kill()
{
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit)
{
    if (pid_ <= 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // Returns the raw waitpid status, which callers decode themselves. Timing out leaves pid_ set,
    // so the child is still stopped later.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = 0;
    return status;
}

std::string ChildProcess::readLine(int fd, std::chrono::milliseconds timeout)
{
    // Builds a new LineReader over fd for each call and returns the next line it yields within the
    // timeout.
    return LineReader(fd).next(timeout);
}

}  // namespace qm::test
