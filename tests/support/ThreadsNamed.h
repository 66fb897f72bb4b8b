#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

namespace qm::test {

namespace threads_named_detail {

inline std::string commOf(const std::filesystem::path& task)
{
    std::ifstream comm(task / "comm");
    std::string line;
    std::getline(comm, line);
    return line;
}

inline std::string processId(const std::string& process)
{
    return process == "self" ? std::to_string(::getpid()) : process;
}

}  // namespace threads_named_detail

// How many threads of a process carry `name` (as /proc shows them); `process`
// is a process id, or "self" for this one.
inline std::size_t threadsNamed(std::string_view name, const std::string& process = "self")
{
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + process + "/task")) {
        if (threads_named_detail::commOf(task.path()) == name) {
            ++count;
        }
    }
    return count;
}

// Waits until at least `count` threads carry `name`: a thread names itself
// once it runs, a moment after it was started. False when that took over
// `timeout`.
inline bool waitForThreadsNamed(std::string_view name, std::size_t count, const std::string& process = "self",
                                std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (threadsNamed(name, process) < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The threads (as "id name") of a process, besides its main one, that carry
// the main thread's name. A thread has its creator's name until it sets one of
// its own, so these are the threads the main thread started that never named
// themselves (one started by a named thread carries that thread's name
// instead: `threadsNamed` counts those).
inline std::vector<std::string> unnamedThreads(const std::string& process = "self")
{
    const std::string id = threads_named_detail::processId(process);
    const std::filesystem::path tasks = "/proc/" + id + "/task";
    const std::string mainName = threads_named_detail::commOf(tasks / id);
    std::vector<std::string> unnamed;
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        const std::string tid = task.path().filename().string();
        if (tid != id && threads_named_detail::commOf(task.path()) == mainName) {
            unnamed.push_back(tid + " " + mainName);
        }
    }
    return unnamed;
}

}  // namespace qm::test
