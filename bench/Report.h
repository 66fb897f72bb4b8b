#pragma once

// Measurements made in a child process of their own, so that a peak memory
// is that work's alone, and the numbers the child sends back.

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace qm::bench {

// What a child process sends back: a list of numbers.
class Report {
public:
    void add(double value) { values_.push_back(value); }
    void add(const std::vector<double>& values)
    {
        add(static_cast<double>(values.size()));
        values_.insert(values_.end(), values.begin(), values.end());
    }
    double take() { return values_.at(next_++); }
    std::vector<double> takeList()
    {
        const auto count = static_cast<std::size_t>(take());
        std::vector<double> list(values_.begin() + static_cast<std::ptrdiff_t>(next_),
                                 values_.begin() + static_cast<std::ptrdiff_t>(next_ + count));
        next_ += count;
        return list;
    }
    std::vector<double>& values() { return values_; }

private:
    std::vector<double> values_;
    std::size_t next_ = 0;
};

// Runs `work` in a child process of its own, so that its peak memory is its
// own; what it reports.
template <typename Work> Report inChild(Work work)
{
    // Or the child would print what this process had not yet printed.
    std::fflush(stdout);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        std::abort();
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        Report report = work();
        const auto& values = report.values();
        const auto* bytes = reinterpret_cast<const char*>(values.data());
        std::size_t left = values.size() * sizeof(double);
        while (left > 0) {
            const auto written = write(pipeEnds[1], bytes, left);
            if (written <= 0) {
                break;
            }
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string received;
    char buffer[65536];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        received.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Report report;
    report.values().resize(received.size() / sizeof(double));
    std::memcpy(report.values().data(), received.data(), report.values().size() * sizeof(double));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.values().empty()) {
        fmt::print(stderr, "a measuring process failed\n");
        std::exit(1);
    }
    return report;
}

}  // namespace qm::bench
