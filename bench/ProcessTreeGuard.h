#pragma once

// Whatever a benchmark started ends with it, however it ends: a desktop left
// behind (Xvfb, its window manager, bus daemons, the program) keeps running
// for hours and skews every later measurement on the machine.
//
// install() makes the benchmark the reaper of its orphans (so that a daemon a
// script forked stays in its tree), and turns SIGINT, SIGTERM, SIGHUP and
// SIGPIPE into an orderly stop: a thread of its own ends every process below
// the benchmark (SIGTERM, then SIGKILL after a grace period) and then lets the
// signal end the benchmark as it would have. The same sweep runs at exit() and
// on an uncaught exception, for what the objects that own the children did not
// stop. Call it first in main, before anything is started.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::bench {

class ProcessTreeGuard {
public:
    static void install()
    {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        if (pipe2(signalPipe(), O_CLOEXEC) != 0) {
            std::perror("pipe2");
            std::exit(1);
        }
        ending();
        std::thread([] { awaitSignal(); }).detach();
        struct sigaction action = {};
        action.sa_handler = [](int signal) {
            const int saved = errno;
            const char number = static_cast<char>(signal);
            [[maybe_unused]] const auto written = write(signalPipe()[1], &number, 1);
            errno = saved;
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            sigaction(signal, &action, nullptr);
        }
        // A signal's stop ends the benchmark by that signal even when the main
        // thread, finding its children gone, calls exit() first.
        std::atexit([] {
            endDescendants();
            if (const int signal = stoppingOn().load(); signal != 0) {
                endBy(signal);
            }
        });
        // The library's own handler still says which exception it was.
        static const std::terminate_handler previous = std::get_terminate();
        std::set_terminate([] {
            endDescendants();
            previous();
        });
    }

    // The processes below this one, however deep, that have not been reaped.
    static std::vector<pid_t> descendants()
    {
        std::multimap<pid_t, pid_t> children;
        if (DIR* proc = opendir("/proc")) {
            while (const dirent* entry = readdir(proc)) {
                const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
                if (pid <= 0) {
                    continue;
                }
                std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
                std::string line;
                std::getline(stat, line);
                const auto close = line.rfind(')');
                char state = 'X';
                int parent = 0;
                if (close == std::string::npos ||
                    std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) {
                    continue;
                }
                // A zombie counts until it is reaped: the leader of a process
                // whose other threads are still ending shows as one, and a
                // process read before its parent ended still names it.
                children.emplace(parent, pid);
            }
            closedir(proc);
        }
        std::vector<pid_t> found;
        std::vector<pid_t> next{getpid()};
        while (!next.empty()) {
            const pid_t parent = next.back();
            next.pop_back();
            const auto [first, last] = children.equal_range(parent);
            for (auto it = first; it != last; ++it) {
                found.push_back(it->second);
                next.push_back(it->second);
            }
        }
        return found;
    }

    // SIGTERM to every process below this one, SIGKILL to those still there
    // after the grace period; returns when none is left (or, should one not
    // die even of SIGKILL, a moment later).
    static void endDescendants(std::chrono::milliseconds grace = std::chrono::seconds(3))
    {
        std::lock_guard lock(ending());
        const auto deadline = std::chrono::steady_clock::now() + grace;
        // One scan of /proc can miss a process whose parent ended while it
        // was read (before it came to this one): none is left only when two
        // scans in a row find none.
        int emptyScans = 0;
        for (;;) {
            const std::vector<pid_t> left = descendants();
            reapOrphans();
            emptyScans = left.empty() ? emptyScans + 1 : 0;
            if (emptyScans == 2) {
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline + std::chrono::seconds(2)) {
                std::fprintf(stderr, "%zu processes it started did not end\n", left.size());
                return;
            }
            const bool late = now >= deadline;
            for (const pid_t pid : left) {
                kill(pid, SIGCONT);
                kill(pid, late ? SIGKILL : SIGTERM);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    static int* signalPipe()
    {
        static int fds[2] = {-1, -1};
        return fds;
    }

    // Made before the exit handler is registered, so that it outlives it.
    static std::mutex& ending()
    {
        static std::mutex mutex;
        return mutex;
    }

    static std::atomic<int>& stoppingOn()
    {
        static std::atomic<int> signal{0};
        return signal;
    }

    static void reapOrphans()
    {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    static void awaitSignal()
    {
        char number = 0;
        while (read(signalPipe()[0], &number, 1) != 1) {
        }
        const int signal = number;
        stoppingOn() = signal;
        if (signal != SIGPIPE) {
            std::fprintf(stderr, "\nstopping on signal %d: ending the processes it started\n", signal);
        }
        endDescendants();
        endBy(signal);
    }

    [[noreturn]] static void endBy(int signal)
    {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigaction(signal, &action, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        raise(signal);
        std::_Exit(128 + signal);
    }
};

}  // namespace qm::bench
