#pragma once

// CPU time of this process's threads, read from /proc while they run, so that
// a benchmark can tell the server's threads from its own clients': a client
// thread names itself (see nameThisThread) and is left out of the server's sum.

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

namespace qm::bench {

// Names the calling thread (at most 15 bytes are kept).
inline void nameThisThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

// CPU seconds the calling thread has used so far.
inline double thisThreadCpuSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// Every live thread of this process but the main one whose name does not
// start with `excludedPrefix`: its CPU time in seconds by thread id (the
// scheduler's nanosecond count, or the tick count where that is missing).
inline std::map<int, double> otherThreadsCpuSeconds(const std::string& excludedPrefix)
{
    std::map<int, double> seconds;
    const int self = static_cast<int>(::getpid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const int tid = std::stoi(entry.path().filename().string());
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        if (tid == self || name.starts_with(excludedPrefix)) {
            continue;
        }
        std::uint64_t nanoseconds = 0;
        if (std::ifstream schedstat(entry.path() / "schedstat"); schedstat >> nanoseconds) {
            seconds[tid] = static_cast<double>(nanoseconds) * 1e-9;
            continue;
        }
        // Fields 14 and 15 of stat, after the name in parentheses.
        std::string stat;
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 2));
        std::string skip;
        for (int field = 3; field < 14; ++field) {
            fields >> skip;
        }
        double user = 0;
        double system = 0;
        fields >> user >> system;
        seconds[tid] = (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

// CPU seconds the threads of `after` used since `before`; a thread started in
// between counts from zero.
inline double cpuSecondsBetween(const std::map<int, double>& before, const std::map<int, double>& after)
{
    double total = 0;
    for (const auto& [tid, seconds] : after) {
        const auto earlier = before.find(tid);
        total += seconds - (earlier == before.end() ? 0.0 : earlier->second);
    }
    return total;
}

}  // namespace qm::bench
