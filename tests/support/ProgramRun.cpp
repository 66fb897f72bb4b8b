/*
 * Forks the program under test with one pipe for its standard input and one for its merged
 * standard output and error, under a home, XDG folders and display settings the test chooses.
 * waitForOutput, waitUntil and wait all pull output in short polls through readSome into output_,
 * and handle the test's own Qt events in between. exited reaps the child once and caches its
 * status, so later calls and the destructor never wait on it again.
 */
#include "support/ProgramRun.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "support/SlowerBuild.h"

namespace qm::test {

using namespace std::chrono_literals;

ProgramRun::ProgramRun(const std::string& executable, const TempDir& home, std::vector<std::string> arguments,
                       Display display, const Environment& environment)
{
    int input[2];
    int output[2];
    // Both pipes are close-on-exec, so the program keeps only the three ends dup2 gives it.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        // The test's display variables are cleared so the program cannot reach the test's own
        // display; only the offscreen choice sets one again.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            ::unsetenv(name);
        }
        if (display == Display::offscreen) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
        // The caller's pairs come last, so they can override HOME and the XDG folders set above.
        for (const auto& [name, value] : environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        // argv starts with the executable path and ends with the null pointer execv requires; exit
        // code 127 reports an exec that failed.
        std::vector<char*> argv{const_cast<char*>(executable.c_str())};
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execv(executable.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    stdin_ = input[1];
    stdout_ = output[0];
}

ProgramRun::~ProgramRun()
{
    // Closing input first gives the program end of file; one still running is then killed and
    // reaped so no zombie stays behind.
    closeInput();
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(stdout_);
}

void ProgramRun::type(const std::string& text)
{
    ASSERT_EQ(::write(stdin_, text.data(), text.size()), ssize_t(text.size()));
}

void ProgramRun::closeInput()
{
    if (stdin_ >= 0) {
        ::close(stdin_);
        stdin_ = -1;
    }
}

void ProgramRun::signal(int number)
{
    ::kill(pid_, number);
}

bool ProgramRun::waitForOutput(const std::string& fragment, std::chrono::milliseconds limit, std::size_t from)
{
    const auto until = std::chrono::steady_clock::now() + limit * kSlowerBuild;
    // Searching from `from` lets a caller ignore earlier text, for example by passing
    // output().size() taken before an action.
    while (output_.find(fragment, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        // When nothing arrived and the process has ended, no more output can come, so this last
        // search decides.
        if (!readSome(20ms) && exited()) {
            return output_.find(fragment, from) != std::string::npos;
        }
        handleTestEvents();
    }
    return true;
}

bool ProgramRun::waitUntil(const ProgramStateProbe::Condition& condition, std::chrono::milliseconds limit)
{
    if (!probe_) {
        probe_.emplace();
    }
    // The probe is created on first use and connects then; while it waits, output keeps being read
    // so the program does not stall on a full pipe.
    return probe_->waitUntil(condition, limit, [this] {
        readSome(20ms);
        handleTestEvents();
    });
}

std::optional<int> ProgramRun::wait(std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit * kSlowerBuild;
    while (std::chrono::steady_clock::now() < until) {
        readSome(10ms);
        if (exited()) {
            // Output still in the pipe after the exit is read with zero-timeout polls before the
            // status is returned.
            while (readSome(0ms)) {
            }
            // A death by signal is reported as 128 plus the signal number, as shells do: SIGKILL
            // gives 137.
            return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
        }
    }
    return std::nullopt;
}

bool ProgramRun::exited()
{
    int status = 0;
    // A cached status answers at once; waitpid with WNOHANG returns 0 while the child runs, so the
    // result is then false.
    if (status_ || ::waitpid(pid_, &status, WNOHANG) != pid_) {
        return status_.has_value();
    }
    status_ = status;
    return true;
}

bool ProgramRun::readSome(std::chrono::milliseconds limit)
{
    pollfd entry{stdout_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t count = ::read(stdout_, buffer, sizeof buffer);
    // Zero means end of file: every write end has closed.
    if (count <= 0) {
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(count));
    return true;
}

void ProgramRun::handleTestEvents()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::processEvents();
    }
}

}  // namespace qm::test
