#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qm::test {

// A program the test starts and owns: stopped (SIGTERM, then SIGKILL after a
// grace period) when the object goes, so no daemon outlives its test.
class ChildProcess {
public:
    struct Options {
        // Standard output goes to this descriptor (else /dev/null); it is
        // inherited by the child and closed in the parent by the caller.
        int stdoutFd = -1;
        // Standard input comes from this descriptor (else the test's own).
        int stdinFd = -1;
        // Extra descriptors the child keeps open (the others are close-on-exec
        // as the test opened them).
        std::vector<int> keepOpen;
        bool quiet = true;  // standard error to /dev/null
    };

    ChildProcess() = default;
    // Throws std::runtime_error when the program cannot be started.
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(2));
    // Kills the program at once (SIGKILL) and waits for it.
    void kill();
    // Waits for the program to end on its own: its wait status (waitpid's),
    // or nothing when it still runs after `limit`.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

    // Reads one line from fd within the timeout; empty when none came.
    static std::string readLine(int fd, std::chrono::milliseconds timeout);

private:
    pid_t pid_ = 0;
};

}  // namespace qm::test
