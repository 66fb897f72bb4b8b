// What the whole program costs a person for each ordinary key on the X11
// desktop: its CPU (every thread, read from /proc) while prose is typed at a
// person's pace into an accessible GTK field, beside a bare XInput2 observer
// run in the same session on the same keys. (The program's accessibility
// calls go to the application over a connection of their own, not through the
// bus, so no monitor on the bus sees them: count them with a uprobe on
// libdbus's dbus_connection_send_with_reply* and `perf stat -p`.)
//
// It builds its own desktop as the end-to-end tests do (Xvfb with openbox, a
// session bus that starts the accessibility bus, accessibility on, the GTK
// fixture window) and runs the real program as a separate process, so run it
// anywhere, no DISPLAY needed:
//
//   X11ProgramKeyCostBenchmark [--rounds N] [--keys-per-round N] [--keys-per-second N] [--launches N]
//                              [--rest-seconds N] [--program PATH] [--beside PATH]...
//
// Each --beside names another build of the program (the one before a change)
// that types along: it runs at the same time as the program, with a home of
// its own, on the same keys and load, and is measured the same way.
//
// First (unless --launches 0) the program's start to its event tap running
// and its memory at rest, beside a bare Qt 6 widgets window's, interleaved;
// with --rounds 0 and --rest-seconds 0 that is all it measures.
//
// Then (unless --rest-seconds 0; 30 by default) CPU at rest: the field
// focused, nothing typed, each process's CPU over that time, beside the bare
// observer's; and once more after the rounds, for what typing left running
// (the suggestions and what they start come with the first keys). What the
// last keys set off to run once, seconds later, is counted before that rest
// and apart from it, in milliseconds in all.
//
// Each round clears the field, reads the CPU of both processes (each thread's
// run time, /proc/<pid>/task/*/schedstat), types the next stretch of the
// text, waits until the field shows all of it and then until neither process
// has used CPU for 250 ms (so that work a key set off, debounced or not, is
// counted), and reads again. The keys are lower-case letters, Space, comma
// and period with no trigger among them: ordinary typing.
//
// The baseline (this executable run with --bare-observer) selects raw key
// presses and releases on the root window and does nothing with them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <atspi/atspi.h>

#include "CommandLine.h"
#include "ProcessTreeGuard.h"
#include "SampleStats.h"
#include "SmapsByMapping.h"
#include "X11BenchSupport.h"
#include "platform/linux/accessibility/AtSpiAccessibilityTrust.h"
#include "support/ChildProcess.h"
#include "support/PrivateAccessibilityBus.h"
#include "support/PrivateXSession.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/TextFieldApp.h"

namespace {

using namespace qm;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Prose as a person writes it, typed over and over.
constexpr std::string_view kProse =
    "the meeting moved to thursday, so i will send the notes to everyone once the numbers are in. "
    "we still need a room for the workshop and somebody who can bring the projector. "
    "if the train is late again i will join from home and call in before ten. "
    "please check the draft of the report and tell me what is missing from the last part. ";

// The X keysym name of each character the prose holds.
const char* keysymOf(char c)
{
    static const std::map<char, std::string> names = [] {
        std::map<char, std::string> map{{' ', "space"}, {',', "comma"}, {'.', "period"}};
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            map[letter] = std::string(1, letter);
        }
        return map;
    }();
    return names.at(c).c_str();
}

// The bare observer: raw key events selected on the root window and dropped.
int runBareObserver()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 1;
    }
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
        return 1;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    std::puts("observing");
    std::fflush(stdout);
    for (;;) {
        XEvent next;
        XNextEvent(display, &next);
        if (next.type == GenericEvent && XGetEventData(display, &next.xcookie)) {
            XFreeEventData(display, &next.xcookie);
        }
    }
}

// Each thread's run time in nanoseconds, by thread id, with its name.
struct ThreadTime {
    std::string name;
    std::uint64_t nanoseconds = 0;
};
std::map<pid_t, ThreadTime> threadTimes(pid_t pid)
{
    std::map<pid_t, ThreadTime> times;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::ifstream schedstat(task.path() / "schedstat");
        ThreadTime time;
        if (std::getline(comm, time.name) && (schedstat >> time.nanoseconds)) {
            times[std::stoi(task.path().filename().string())] = time;
        }
    }
    return times;
}

std::uint64_t processTime(pid_t pid)
{
    std::uint64_t total = 0;
    for (const auto& [tid, time] : threadTimes(pid)) {
        total += time.nanoseconds;
    }
    return total;
}

// CPU spent between two readings, in milliseconds, by thread name (threads
// that started or ended meanwhile count from zero).
std::map<std::string, double> spentByName(const std::map<pid_t, ThreadTime>& before,
                                          const std::map<pid_t, ThreadTime>& after)
{
    std::map<std::string, double> spent;
    for (const auto& [tid, time] : after) {
        const auto earlier = before.find(tid);
        const std::uint64_t from = earlier != before.end() ? earlier->second.nanoseconds : 0;
        spent[time.name] += static_cast<double>(time.nanoseconds - from) / 1e6;
    }
    return spent;
}

// Waits until neither process used CPU for `quiet` (at most `limit`); false
// when `limit` came first.
bool waitUntilQuiet(const std::vector<pid_t>& pids, std::chrono::milliseconds quiet,
                    std::chrono::milliseconds limit)
{
    const auto total = [&pids] {
        std::uint64_t sum = 0;
        for (const pid_t pid : pids) {
            sum += processTime(pid);
        }
        return sum;
    };
    const auto until = SteadyClock::now() + limit;
    std::uint64_t last = total();
    auto quietSince = SteadyClock::now();
    while (SteadyClock::now() < until && SteadyClock::now() - quietSince < quiet) {
        std::this_thread::sleep_for(25ms);
        const std::uint64_t now = total();
        if (now != last) {
            last = now;
            quietSince = SteadyClock::now();
        }
    }
    return SteadyClock::now() - quietSince >= quiet;
}

std::size_t statusKib(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stoul(line.substr(field.size() + 1));
        }
    }
    return 0;
}

struct Launch {
    double milliseconds = 0;
    double rssMiB = 0;
    double anonymousMiB = 0;
    std::map<std::string, bench::SmapsByMapping::Size> mappings;
};

Launch atRest(SteadyClock::time_point started, SteadyClock::time_point running, pid_t pid)
{
    // At rest: a second after start, once the process has used no CPU for 250 ms.
    std::this_thread::sleep_for(1s);
    waitUntilQuiet({pid}, 250ms, 5s);
    return {std::chrono::duration<double, std::milli>(running - started).count(),
            static_cast<double>(statusKib(pid, "VmRSS")) / 1024,
            static_cast<double>(statusKib(pid, "RssAnon")) / 1024, bench::SmapsByMapping::of(pid)};
}

bool waitForLog(const std::filesystem::path& log, const std::string& fragment,
                std::chrono::milliseconds limit)
{
    const auto until = SteadyClock::now() + limit;
    while (SteadyClock::now() < until) {
        std::ifstream file(log);
        std::stringstream text;
        text << file.rdbuf();
        if (text.str().find(fragment) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Start to the event tap running, and memory at rest, of the program on this
// desktop; beside it, interleaved, a bare Qt 6 widgets window (the tests' Qt
// fixture, accessible as ours is) from start to shown with its field focused
// (it checks every 20 ms), and its memory at rest. The first start of the
// program makes its databases: it is left out.
void measureLaunches(const std::string& program, const std::filesystem::path& home, int launches)
{
    std::vector<Launch> ours;
    std::vector<Launch> bare;
    for (int launch = 0; launch <= launches; ++launch) {
        for (const bool isOurs : {launch % 2 == 0, launch % 2 != 0}) {
            if (isOurs) {
                const auto log = home / "launch.log";
                const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                test::ChildProcess::Options options;
                options.stdoutFd = logFd;
                const auto started = SteadyClock::now();
                test::ChildProcess quillmarker({"/bin/sh", "-c", "exec \"$0\" 2>&1", program}, options);
                close(logFd);
                if (!waitForLog(log, "Event tap successfully started", 20s)) {
                    std::fprintf(stderr, "X11ProgramKeyCostBenchmark: the program did not start its tap\n");
                    std::exit(1);
                }
                const Launch measured = atRest(started, SteadyClock::now(), quillmarker.pid());
                if (launch > 0) {
                    ours.push_back(measured);
                }
            } else if (launch > 0) {
                const auto started = SteadyClock::now();
                test::TextFieldApp window(test::TextFieldApp::Toolkit::qt);
                bare.push_back(atRest(started, SteadyClock::now(), window.pid()));
            }
        }
        if (launch > 0) {
            std::printf(
                "launch %d: quillmarker %.1f ms, RSS %.1f MiB, anonymous %.1f MiB; bare Qt 6 window %.1f ms, "
                "RSS %.1f MiB, anonymous %.1f MiB\n",
                launch, ours.back().milliseconds, ours.back().rssMiB, ours.back().anonymousMiB,
                bare.back().milliseconds, bare.back().rssMiB, bare.back().anonymousMiB);
            std::fflush(stdout);
        }
    }
    const auto median = [](const std::vector<Launch>& launches, double Launch::*field) {
        std::vector<double> values;
        for (const Launch& launch : launches) {
            values.push_back(launch.*field);
        }
        return bench::SampleStats::of(values).median;
    };
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    std::printf("Later starts on X11, median of %d each, load after: %s\n", launches, load.c_str());
    const struct {
        const char* label;
        double Launch::*field;
        const char* unit;
        double goal;
    } rows[] = {{"start to tap running / window shown", &Launch::milliseconds, "ms", 1.5},
                {"RSS at rest", &Launch::rssMiB, "MiB", 1.3},
                {"anonymous memory at rest", &Launch::anonymousMiB, "MiB", 0}};
    for (const auto& row : rows) {
        const double oursMedian = median(ours, row.field);
        const double bareMedian = median(bare, row.field);
        const double ratio = bareMedian > 0 ? oursMedian / bareMedian : 0;
        std::printf("  %-36s quillmarker %7.1f %s, bare Qt 6 window %7.1f %s, ratio %.2f", row.label,
                    oursMedian, row.unit, bareMedian, row.unit, ratio);
        if (row.goal > 0) {
            std::printf("; goal <= %.1fx: %s", row.goal, ratio <= row.goal ? "met" : "missed");
        }
        std::printf("\n");
    }
    std::printf("Where the last launch of each holds its memory at rest:\n");
    bench::SmapsByMapping::print(ours.back().mappings, bare.back().mappings, 25);
}

// One program measured: the program, or a build beside it.
struct Typed {
    std::string label;
    std::string path;
    std::filesystem::path log;
    test::ChildProcess process;
    std::vector<double> perKey;
    std::map<std::string, double> byThread;
};

// What the last keys set off to run once, seconds later (the suggestions
// after the typing pause, the end of the typing session): each program's CPU
// from the end of the typing until it has used none for `settled`, in
// milliseconds in all, by thread. A wake-up that comes back more often than
// that never lets a program settle, and shows here; one that comes back more
// seldom falls within the rest measured after.
void measureSettling(const std::vector<Typed>& programs, const std::vector<pid_t>& pids,
                     std::chrono::milliseconds settled, std::chrono::milliseconds limit)
{
    std::vector<std::map<pid_t, ThreadTime>> before;
    for (const Typed& each : programs) {
        before.push_back(threadTimes(each.process.pid()));
    }
    const auto started = SteadyClock::now();
    const bool quiet = waitUntilQuiet(pids, settled, limit);
    const double elapsed = std::chrono::duration<double>(SteadyClock::now() - started).count();
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    std::printf("CPU once after the last key, until no CPU for %.0f s (%s after %.1f s), load after: %s\n",
                std::chrono::duration<double>(settled).count(), quiet ? "settled" : "never settled", elapsed,
                load.c_str());
    for (std::size_t index = 0; index < programs.size(); ++index) {
        double total = 0;
        std::vector<std::pair<double, std::string>> byThread;
        for (const auto& [name, milliseconds] :
             spentByName(before[index], threadTimes(programs[index].process.pid()))) {
            total += milliseconds;
            byThread.emplace_back(milliseconds, name);
        }
        std::printf("  %-12s all threads:       %.3f ms\n", programs[index].label.c_str(), total);
        std::sort(byThread.rbegin(), byThread.rend());
        for (const auto& [milliseconds, name] : byThread) {
            if (milliseconds >= 0.01) {
                std::printf("      %-34s %.3f\n", name.c_str(), milliseconds);
            }
        }
    }
    std::fflush(stdout);
}

// CPU at rest: with the field focused and nothing typed, each process's CPU
// over `seconds`, in milliseconds per second, by thread for the programs;
// beside them the bare observer's. `when` says which rest it is.
void measureRest(const std::vector<Typed>& programs, pid_t observer, int seconds, const char* when)
{
    std::vector<std::map<pid_t, ThreadTime>> before;
    for (const Typed& each : programs) {
        before.push_back(threadTimes(each.process.pid()));
    }
    const std::uint64_t observerBefore = processTime(observer);
    const auto started = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double elapsed = std::chrono::duration<double>(SteadyClock::now() - started).count();
    const double bare = static_cast<double>(processTime(observer) - observerBefore) / 1e6 / elapsed;
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    std::printf("CPU at rest %s, field focused, nothing typed for %.0f s, load after: %s\n", when, elapsed,
                load.c_str());
    std::printf("  bare XInput2 observer:          %.4f ms/s\n", bare);
    for (std::size_t index = 0; index < programs.size(); ++index) {
        const Typed& each = programs[index];
        double total = 0;
        std::vector<std::pair<double, std::string>> byThread;
        for (const auto& [name, milliseconds] : spentByName(before[index], threadTimes(each.process.pid()))) {
            total += milliseconds / elapsed;
            byThread.emplace_back(milliseconds / elapsed, name);
        }
        std::printf("  %-12s all threads:       %.4f ms/s; goal <= 0.05 ms/s: %s\n", each.label.c_str(),
                    total, total <= 0.05 ? "met" : "missed");
        std::sort(byThread.rbegin(), byThread.rend());
        for (const auto& [perSecond, name] : byThread) {
            if (perSecond >= 0.0005) {
                std::printf("      %-34s %.4f\n", name.c_str(), perSecond);
            }
        }
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--bare-observer") {
        return runBareObserver();
    }
    int rounds = 6;
    int keysPerRound = 120;
    int keysPerSecond = 8;
    int launches = 4;
    int restSeconds = 30;
    std::string program = QM_EXECUTABLE;
    std::vector<std::string> beside;
    bench::CommandLine(
        "X11ProgramKeyCostBenchmark",
        "The whole program's CPU per ordinary key on an X11 desktop it starts itself (Xvfb,\n"
        "openbox, the accessibility bus, a GTK entry), beside a bare XInput2 observer typed\n"
        "along; first its start and memory at rest, then its CPU at rest before and after typing.")
        .number("--rounds", "rounds of typing (6; 0 types nothing)", rounds)
        .number("--keys-per-round", "keys typed in each round (120)", keysPerRound)
        .number("--keys-per-second", "typing pace (8)", keysPerSecond)
        .number("--rest-seconds", "CPU at rest over this long (30; 0 skips it)", restSeconds)
        .number("--launches", "starts measured (4; 0 skips them)", launches)
        .text("--program", "PATH", "the program to measure (this build's)", program)
        .each("--beside", "PATH", "another build typed along and measured the same way (repeatable)", beside)
        .parse(argc, argv);
    keysPerSecond = std::max(1, keysPerSecond);
    bench::ProcessTreeGuard::install();

    test::TempDir home;
    std::filesystem::create_directories(home.path() / "config/com.quillmarker.app");
    std::ofstream(home.path() / "config/com.quillmarker.app/defaults.json")
        << R"({"hasCompletedOnboarding": true, "hasSelectedShortcut": true})";
    test::ScopedEnvironment homeVariable{"HOME", home.path().string()};
    test::ScopedEnvironment data{"XDG_DATA_HOME", (home.path() / "data").string()};
    test::ScopedEnvironment config{"XDG_CONFIG_HOME", (home.path() / "config").string()};
    test::ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", (home.path() / "Documents").string()};
    test::ScopedEnvironment platform{"QT_QPA_PLATFORM", std::nullopt};
    test::PrivateXSession session;
    test::PrivateAccessibilityBus bus;
    bus.accessibilityAddress();
    if (!AtSpiAccessibilityTrust().setEnabled(true)) {
        std::fputs("X11ProgramKeyCostBenchmark: cannot turn accessibility on\n", stderr);
        return 1;
    }

    if (launches > 0) {
        measureLaunches(program, home.path(), launches);
    }
    if (rounds <= 0 && restSeconds <= 0) {
        return 0;
    }

    // The program, and each build beside it with a home of its own.
    std::vector<Typed> programs;
    const auto start = [&programs](const std::string& label, const std::string& path,
                                   const std::filesystem::path& log, std::vector<std::string> argv) {
        const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        test::ChildProcess::Options options;
        options.stdoutFd = logFd;
        std::vector<std::string> shell{"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"};
        argv.push_back(path);
        shell.insert(shell.end(), argv.begin(), argv.end());
        programs.push_back({label, path, log, test::ChildProcess(shell, options), {}, {}});
        close(logFd);
    };
    start("quillmarker", program, home.path() / "program.log", {});
    for (std::size_t index = 0; index < beside.size(); ++index) {
        const auto own = home.path() / ("beside-" + std::to_string(index + 1));
        std::filesystem::create_directories(own / "config/com.quillmarker.app");
        std::filesystem::copy_file(home.path() / "config/com.quillmarker.app/defaults.json",
                                   own / "config/com.quillmarker.app/defaults.json");
        start("beside " + std::to_string(index + 1), beside[index], own / "program.log",
              {"/usr/bin/env", "HOME=" + own.string(), "XDG_DATA_HOME=" + (own / "data").string(),
               "XDG_CONFIG_HOME=" + (own / "config").string(),
               "XDG_DOCUMENTS_DIR=" + (own / "Documents").string()});
    }
    std::vector<pid_t> pids;
    for (const Typed& typed : programs) {
        if (!waitForLog(typed.log, "Event tap successfully started", 20s)) {
            std::fprintf(stderr, "X11ProgramKeyCostBenchmark: %s did not start its tap; see %s\n",
                         typed.label.c_str(), typed.log.c_str());
            return 1;
        }
        pids.push_back(typed.process.pid());
    }
    int observerPipe[2];
    if (pipe2(observerPipe, O_CLOEXEC) != 0) {
        return 1;
    }
    test::ChildProcess::Options observerOptions;
    observerOptions.stdoutFd = observerPipe[1];
    test::ChildProcess observer({std::filesystem::read_symlink("/proc/self/exe").string(), "--bare-observer"},
                                observerOptions);
    close(observerPipe[1]);
    if (test::ChildProcess::readLine(observerPipe[0], 10s) != "observing") {
        std::fputs("X11ProgramKeyCostBenchmark: the bare observer did not start\n", stderr);
        return 1;
    }
    // Started last, so that its window is the active one with the entry focused.
    test::TextFieldApp field(test::TextFieldApp::Toolkit::gtk);
    bench::XTestTypist typist;
    // The program finds the focused field from the bus's events; its first reads settle before the timing.
    waitUntilQuiet(pids, 500ms, 10s);
    pids.push_back(observer.pid());

    if (restSeconds > 0) {
        measureRest(programs, observer.pid(), restSeconds, "before typing");
    }
    if (rounds <= 0) {
        return 0;
    }

    std::mt19937 random(5);
    const int meanGap = 1000 / keysPerSecond;
    std::uniform_int_distribution<int> gap(meanGap / 2, meanGap * 3 / 2);
    std::vector<double> bare;
    std::size_t position = 0;
    int typedKeys = 0;
    for (const Typed& typed : programs) {
        std::printf("%s %d (%s), ", typed.label.c_str(), typed.process.pid(), typed.path.c_str());
    }
    std::printf("bare observer %d; load before: %s", observer.pid(),
                [] {
                    std::ifstream loadavg("/proc/loadavg");
                    std::string line;
                    std::getline(loadavg, line);
                    return line + "\n";
                }()
                    .c_str());
    std::fflush(stdout);
    for (int round = 0; round < rounds; ++round) {
        field.command("text entry ");
        waitUntilQuiet(pids, 250ms, 5s);
        std::vector<std::map<pid_t, ThreadTime>> threadsBefore;
        for (const Typed& typed : programs) {
            threadsBefore.push_back(threadTimes(typed.process.pid()));
        }
        const std::uint64_t observerBefore = processTime(observer.pid());
        std::string typed;
        for (int key = 0; key < keysPerRound; ++key) {
            const char c = kProse[position++ % kProse.size()];
            typist.tap(keysymOf(c), 30ms);
            typed += c;
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)) - 30ms);
        }
        if (const std::string shown = field.waitForText("entry", typed, 10s); shown != typed) {
            const auto parted = std::mismatch(shown.begin(), shown.end(), typed.begin(), typed.end());
            std::fprintf(
                stderr,
                "round %d: the field does not show what was typed: it shows %zu characters of the %zu "
                "typed, the same up to %td (\"%s\")\n",
                round, shown.size(), typed.size(), parted.first - shown.begin(), shown.c_str());
            continue;
        }
        waitUntilQuiet(pids, 250ms, 5s);
        const std::uint64_t observerAfter = processTime(observer.pid());
        std::printf("round %d:", round);
        for (std::size_t index = 0; index < programs.size(); ++index) {
            Typed& each = programs[index];
            double total = 0;
            for (const auto& [name, milliseconds] :
                 spentByName(threadsBefore[index], threadTimes(each.process.pid()))) {
                each.byThread[name] += milliseconds;
                total += milliseconds;
            }
            each.perKey.push_back(total / keysPerRound);
            std::printf(" %s %.3f ms per key,", each.label.c_str(), each.perKey.back());
        }
        typedKeys += keysPerRound;
        bare.push_back(static_cast<double>(observerAfter - observerBefore) / 1e6 / keysPerRound);
        std::printf(" bare observer %.3f ms per key\n", bare.back());
        std::fflush(stdout);
    }

    if (restSeconds > 0) {
        // What the last keys set off runs seconds later, once: counted apart.
        measureSettling(programs, pids, 6s, 60s);
        measureRest(programs, observer.pid(), restSeconds, "after typing");
    }
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    std::printf("CPU per ordinary key, %d keys per round at %d keys/s, GTK 3 entry, load after: %s\n",
                keysPerRound, keysPerSecond, load.c_str());
    const auto bareStats = bench::SampleStats::of(bare);
    std::printf("  bare XInput2 observer:          median %.3f ms  max %.3f ms\n", bareStats.median,
                bareStats.max);
    for (const Typed& each : programs) {
        const auto stats = bench::SampleStats::of(each.perKey);
        const double ratio = bareStats.median > 0 ? stats.median / bareStats.median : 0;
        std::printf("  %-12s all threads:       median %.3f ms  max %.3f ms  (%zu rounds)\n",
                    each.label.c_str(), stats.median, stats.max, stats.count);
        std::printf("    ratio %.2f; goal <= 2x the bare observer: %s\n", ratio,
                    ratio <= 2 ? "met" : "missed");
        if (&each != &programs.front() && stats.median > 0) {
            std::printf("    quillmarker / %s: %.2f\n", each.label.c_str(),
                        bench::SampleStats::of(programs.front().perKey).median / stats.median);
        }
        if (typedKeys > 0) {
            std::puts("    by thread, ms per key:");
            std::vector<std::pair<double, std::string>> sorted;
            for (const auto& [name, milliseconds] : each.byThread) {
                sorted.emplace_back(milliseconds / typedKeys, name);
            }
            std::sort(sorted.rbegin(), sorted.rend());
            for (const auto& [perKey, name] : sorted) {
                if (perKey >= 0.0005) {
                    std::printf("      %-34s %.3f\n", name.c_str(), perKey);
                }
            }
        }
    }
    return 0;
}
