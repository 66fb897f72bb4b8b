/*
 * Runs a program through /bin/sh with its error output merged into standard output, which a pipe
 * carries to a LineReader. Every reading method goes through nextLine, which appends each nonempty
 * line to output_ and keeps the latest in last_. The destructor stops the process before closing
 * the read end.
 */
#include "support/OutputReader.h"

#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "support/SlowerBuild.h"

namespace qm::test {

using namespace std::chrono_literals;

OutputReader::OutputReader(std::vector<std::string> argv)
{
    // The shell gets the program as $0 and its arguments as $@, so exec replaces the shell with
    // the program itself after 2>&1 has pointed error output at the pipe.
    argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    ChildProcess::Options options;
    options.stdoutFd = fds[1];
    process_ = ChildProcess(argv, options);
    // The parent closes its copy of the write end so the read end reaches end of file once the
    // program's copy closes.
    close(fds[1]);
    fd_ = fds[0];
    lines_ = LineReader(fd_);
}

OutputReader::~OutputReader()
{
    process_.stop();
    close(fd_);
}

bool OutputReader::waitFor(const std::string& fragment, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit * kSlowerBuild;
    while (std::chrono::steady_clock::now() < until) {
        if (nextLine(200ms).find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void OutputReader::drain(std::chrono::milliseconds period)
{
    const auto until = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < until) {
        // Each wait is capped at 50 ms so the period is rechecked often.
        nextLine(std::min<std::chrono::milliseconds>(50ms, period));
    }
}

void OutputReader::readRest()
{
    while (!nextLine(100ms).empty()) {
    }
}

void OutputReader::readWritten()
{
    while (!nextLine(5ms).empty()) {
    }
}

void OutputReader::terminate()
{
    ::kill(process_.pid(), SIGTERM);
}

std::string OutputReader::nextLine(std::chrono::milliseconds timeout)
{
    std::string line = lines_.next(timeout);
    if (!line.empty()) {
        last_ = line;
        output_ += line + "\n";
    }
    return line;
}

}  // namespace qm::test
