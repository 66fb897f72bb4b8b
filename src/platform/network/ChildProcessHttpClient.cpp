/*
 * Sends each request from a spawned child over a Unix socket pair: the encoded request is written
 * and the write side shut, then the answer is read until the child closes its end, and decoded
 * into a response or an error code that is thrown. Fd and Child are scope guards, so every throw
 * closes the descriptors and kills and reaps the child.
 */
#include "platform/network/ChildProcessHttpClient.h"

#include <cerrno>
#include <csignal>
#include <string_view>
#include <utility>

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/network/HttpFetchWire.h"

extern char** environ;

namespace qm {

namespace {

// How often a wait for the child's answer looks at the cancellation.
constexpr int kCancellationPollMs = 20;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Sets -1 after closing, so a second reset or the destructor never closes a descriptor number
    // the process has since reused.
    void reset()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

// Reaped on every way out, killed first when it may still run.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    // pid_ above 0 means not yet reaped: the kill ends a child still running, and the wait then
    // removes it.
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Waits again only when a signal interrupted the wait; afterwards the destructor neither kills
    // nor waits.
    void reap()
    {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_;
};

}  // namespace

ChildProcessHttpClient::ChildProcessHttpClient(std::vector<std::string> command)
    : command_(std::move(command))
{
}

HttpResponse ChildProcessHttpClient::perform(const HttpRequest& request,
                                             const CancellationToken& cancellation)
{
    if (cancellation.isCancelled()) {
        throw HttpError(HttpError::Code::cancelled);
    }
    int ends[2] = {-1, -1};
    // Both ends are close-on-exec so neither leaks into other spawned programs; the dup2 copy the
    // child gets does not carry that flag.
    if (command_.empty() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw HttpError(HttpError::Code::cannotConnectToHost);
    }
    Fd ours(ends[0]);
    Fd theirs(ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is a socket both ways: standard output stays the program's
    // log, and the child's log lines go where this process's do.
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
    std::vector<char*> argv;
    for (const auto& argument : command_) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the command's first element must be the program's path.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw HttpError(HttpError::Code::cannotConnectToHost);
    }
    Child child(pid);
    // Closing this process's copy of the child's end lets recv return 0 once the child closes its
    // own; otherwise the loop would never see end of input.
    theirs.reset();

    // Shutting the write side gives the child end of input, so it knows the request is whole,
    // while the answer can still be read.
    if (!HttpFetchWire::sendAll(ours.get(), HttpFetchWire::encode(request)) ||
        ::shutdown(ours.get(), SHUT_WR) != 0) {
        throw HttpError(HttpError::Code::cannotConnectToHost);
    }
    std::string answer;
    char buffer[16384];
    for (;;) {
        if (cancellation.isCancelled()) {
            throw HttpError(HttpError::Code::cancelled);
        }
        pollfd ready{ours.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, kCancellationPollMs);
        if (polled < 0 && errno != EINTR) {
            throw HttpError(HttpError::Code::cannotConnectToHost);
        }
        // A timed-out wait (0) or an interrupted one both go back to the cancellation check.
        if (polled <= 0) {
            continue;
        }
        const ssize_t got = ::recv(ours.get(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw HttpError(HttpError::Code::cannotConnectToHost);
        }
        if (got == 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    // Reaped here so the guard does not kill a child that already answered.
    child.reap();
    auto outcome = HttpFetchWire::decodeOutcome(answer);
    // A truncated answer, from a child that ended mid-way, does not decode.
    if (!outcome) {
        throw HttpError(HttpError::Code::cannotConnectToHost);
    }
    if (auto* code = std::get_if<HttpError::Code>(&*outcome)) {
        throw HttpError(*code);
    }
    return std::move(std::get<HttpResponse>(*outcome));
}

}  // namespace qm
