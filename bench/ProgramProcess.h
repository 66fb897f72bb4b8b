/*
 * Starts the program at a path as its own process and gathers everything it prints, stderr merged
 * into stdout, as timestamped lines. A reader thread owns the pipe's read end and appends each
 * line under the mutex, then wakes waiters through the condition variable. Callers take mark()
 * before acting and pass it to waitFor(), so only lines that came afterwards count.
 */
#pragma once

// The program run as a separate process, as a person runs it, its standard
// output and error taken line by line as they come, each with the moment it
// came.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LineReader.h"

namespace qm::bench {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

class ProgramProcess {
public:
    explicit ProgramProcess(const std::string& path)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            std::perror("pipe2");
            std::exit(1);
        }
        test::ChildProcess::Options options;
        options.stdoutFd = fds[1];
        // The shell gets the path as $0, sends stderr into the pipe as well, then replaces itself
        // with the program, so pid() is the program's own.
        process_ = test::ChildProcess({"/bin/sh", "-c", "exec \"$0\" 2>&1", path}, options);
        // The parent drops its copy of the write end, leaving the child as the only writer.
        close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] {
            test::LineReader lines(fd_);
            while (!stopping_) {
                // The 100ms limit brings the loop back to stopping_ regularly; an empty string
                // from next() is never stored.
                std::string line = lines.next(100ms);
                if (line.empty()) {
                    continue;
                }
                // The time is read before locking, so a waiter holding the mutex cannot delay it.
                const auto came = Steady::now();
                {
                    std::lock_guard lock(mutex_);
                    lines_.push_back({came, std::move(line)});
                }
                changed_.notify_all();
            }
        });
    }
    ~ProgramProcess()
    {
        // The program is stopped before the reader is told to end; fd_ is closed only after
        // join(), since the thread reads it until then.
        stop();
        stopping_ = true;
        reader_.join();
        close(fd_);
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return process_.pid(); }
    // How many lines came so far: a later wait looks only at those after.
    std::size_t mark() const
    {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }
    // When the first line from `from` on holding `fragment` came.
    std::optional<Steady::time_point> waitFor(const std::string& fragment, std::size_t from = 0,
                                              std::chrono::milliseconds limit = 30s)
    {
        std::unique_lock lock(mutex_);
        std::optional<Steady::time_point> came;
        changed_.wait_for(lock, limit, [&] {
            for (std::size_t i = from; i < lines_.size() && !came; ++i) {
                if (lines_[i].text.find(fragment) != std::string::npos) {
                    came = lines_[i].came;
                }
            }
            return came.has_value();
        });
        return came;
    }
    std::string output() const
    {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& line : lines_) {
            all += line.text + "\n";
        }
        return all;
    }
    void stop() { process_.stop(10s); }

private:
    struct Line {
        Steady::time_point came;
        std::string text;
    };
    test::ChildProcess process_;
    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Line> lines_;
    std::thread reader_;
};

}  // namespace qm::bench
