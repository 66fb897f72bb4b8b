#pragma once

// What the GNOME Wayland benchmark reads of other processes of its desktop
// from /proc: which process is which, and the CPU time each of them, or each
// of their threads, ran (schedstat: nanoseconds).

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "VaultFiles.h"

namespace qm::bench {

inline std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string line;
    std::getline(file, line);
    return line;
}

// Nanoseconds of CPU a thread (or every thread of a process) ran.
inline double schedstatNs(const std::filesystem::path& task)
{
    std::ifstream file(task / "schedstat");
    double ns = 0;
    file >> ns;
    return ns;
}

inline double processCpuNs(pid_t pid)
{
    double total = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        total += schedstatNs(task.path());
    }
    return total;
}

// A process of this desktop (its environment names our runtime folder) whose name starts with `comm`.
inline pid_t findProcess(const std::string& comm)
{
    const std::string runtime = std::string("XDG_RUNTIME_DIR=") + std::getenv("XDG_RUNTIME_DIR");
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (!readFile(entry.path() / "comm").starts_with(comm)) {
            continue;
        }
        const std::string environ = readFile(entry.path() / "environ");
        if (environ.find(runtime + '\0') != std::string::npos) {
            return static_cast<pid_t>(std::stoi(name));
        }
    }
    return 0;
}

// The engine's thread of process `pid`, as ThreadName names it.
inline std::filesystem::path engineThread(pid_t pid)
{
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        if (readFile(task.path() / "comm") == "ibus\n") {
            return task.path();
        }
    }
    return {};
}

// CPU nanoseconds of each thread of process `pid`, by the thread's name.
inline std::map<std::string, double> threadCpuNs(pid_t pid)
{
    std::map<std::string, double> byName;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name = readFile(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        byName[name] += schedstatNs(task.path());
    }
    return byName;
}

}  // namespace qm::bench
