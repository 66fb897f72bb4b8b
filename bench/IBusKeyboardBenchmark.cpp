// What the input method keyboard costs on GNOME Wayland, in a headless GNOME
// Shell of its own (as the tests start one), beside the desktop's stock
// engine (xkb:us::eng, the input source a person without us has) measured in
// the same session, in alternating rounds. Skips (exit 0) without gnome-shell.
//
// "Ours" is the program itself, run as a separate process as a person runs it
// (its engines made the input sources on its start, as after the person
// agreed), typing into a GTK entry of another process:
//
//   IBusKeyboardBenchmark [--keys N] [--rounds N] [--shifted N] [--mixed N] [--triggers N]
//                         [--rows keys,shifted,words,space] [--program PATH]
//
// Rows:
// - "CPU per key": the CPU time (schedstat, ns resolution) that the whole
//   program, resp. the stock engine's whole process, spent from a key's
//   press sent until 20 ms after the entry showed its character (press,
//   release and the client's reports of its text); beside it the program's
//   engine thread alone, the program's CPU thread by thread, and the input
//   method daemon's CPU over the same span.
// - "key to field": the wall time from the press sent through the
//   compositor to the entry showing the character; beside it the five
//   slowest keys of each engine and where in their round they came (key 0
//   just after the entry took the focus) and the CPU GNOME Shell spent
//   over it (every thread), for where the tail lies. The session's first
//   field, which holds its first keys once whichever engine types, is typed
//   into with the stock engine before the rounds and left out of both rows
//   (its slowest key printed apart).
// - "shifted keys": capital letters typed with the key held 5 ms (the
//   compositor presses and releases Shift around them) while busy threads
//   load the machine; a lower-case letter in the field is a wrong character.
// - "words": shifted and plain keys typed back to back, each held 0-5 ms,
//   under the same load; a word out of order or with a wrong character.
// - "Space to trigger removed": the Space ending //note sent, to the entry
//   showing its text without //note, as the program's capture road takes it
//   out; beside it the program's line saying the capture opened (written
//   just after it asked for the popup), the popup's line sent by its engine
//   to the desktop (at once where the engine knows where the caret went,
//   else once the field tells it),
//   and the later of removed and sent. Each capture is left with Escape before the next. Beside them, one
//   IBus round trip (a call to the daemon from a connection of our own)
//   measured in the same run. Then, for where the time goes, the same Space
//   to an engine in this process whose key handler takes the trigger out at
//   once (no capture, no other thread): the part of the time that is the
//   engine, the daemon, the compositor and the client.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <ibus.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "SampleStats.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/linux/ibus/IBusKeyboard.h"
#include "platform/linux/ibus/IBusTestDesktop.h"
#include "support/ChildProcess.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/LineReader.h"
#include "support/ShellCommand.h"
#include "support/TempDir.h"

namespace {

using namespace qm;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double millisecondsBetween(Steady::time_point from, Steady::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string line;
    std::getline(file, line);
    return line;
}

// Nanoseconds of CPU a thread (or every thread of a process) ran.
double schedstatNs(const std::filesystem::path& task)
{
    std::ifstream file(task / "schedstat");
    double ns = 0;
    file >> ns;
    return ns;
}

double processCpuNs(pid_t pid)
{
    double total = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        total += schedstatNs(task.path());
    }
    return total;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A process of this desktop (its environment names our runtime folder) whose name starts with `comm`.
pid_t findProcess(const std::string& comm)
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
std::filesystem::path engineThread(pid_t pid)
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
std::map<std::string, double> threadCpuNs(pid_t pid)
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

void print(const std::string& label, const bench::SampleStats& stats, const char* unit)
{
    std::printf("%-62s n=%-5zu p50 %8.1f %s  p99 %8.1f %s  max %8.1f %s\n", label.c_str(), stats.count,
                stats.median, unit, stats.p99, unit, stats.max, unit);
}

// The program, its standard output and error taken line by line as they
// come, each with the moment it came.
class Program {
public:
    explicit Program(const std::string& path)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            std::perror("pipe2");
            std::exit(1);
        }
        test::ChildProcess::Options options;
        options.stdoutFd = fds[1];
        process_ = test::ChildProcess({"/bin/sh", "-c", "exec \"$0\" 2>&1", path}, options);
        close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] {
            test::LineReader lines(fd_);
            while (!stopping_) {
                std::string line = lines.next(100ms);
                if (line.empty()) {
                    continue;
                }
                const auto came = Steady::now();
                {
                    std::lock_guard lock(mutex_);
                    lines_.push_back({came, std::move(line)});
                }
                changed_.notify_all();
            }
        });
    }
    ~Program()
    {
        stop();
        stopping_ = true;
        reader_.join();
        close(fd_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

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

// When an engine on the daemon's bus first sent its popup's line (the
// auxiliary text the desktop draws at the caret): the daemon hands it on to
// a connection that asked for it, as it does to the desktop's panel. Taken
// on the connection's own thread, as the message comes.
class PopupWatch {
public:
    explicit PopupWatch(IBusBus* bus) : connection_(ibus_bus_get_connection(bus))
    {
        subscription_ = g_dbus_connection_signal_subscribe(
            connection_, nullptr, IBUS_INTERFACE_ENGINE, "UpdateAuxiliaryText", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               gpointer) {},
            nullptr, nullptr);
        filter_ = g_dbus_connection_add_filter(
            connection_,
            [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) -> GDBusMessage* {
                if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL &&
                    g_strcmp0(g_dbus_message_get_member(message), "UpdateAuxiliaryText") == 0) {
                    Steady::rep none = 0;
                    static_cast<PopupWatch*>(self)->sent_.compare_exchange_strong(
                        none, Steady::now().time_since_epoch().count());
                }
                return message;
            },
            this, nullptr);
    }
    ~PopupWatch()
    {
        g_dbus_connection_remove_filter(connection_, filter_);
        g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    }
    PopupWatch(const PopupWatch&) = delete;
    PopupWatch& operator=(const PopupWatch&) = delete;

    // From now on, the first popup sent is the one looked for.
    void arm() { sent_ = 0; }
    // When the first popup since arm() was sent, waiting for it up to `limit`.
    std::optional<Steady::time_point> firstSent(std::chrono::milliseconds limit)
    {
        for (const auto deadline = Steady::now() + limit; Steady::now() < deadline;) {
            if (const Steady::rep first = sent_.load(); first != 0) {
                return Steady::time_point(Steady::duration(first));
            }
            // The subscription's (empty) calls queue on this thread's context.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }

private:
    GDBusConnection* connection_;
    guint subscription_ = 0;
    guint filter_ = 0;
    std::atomic<Steady::rep> sent_{0};
};

struct Source {
    std::string name;
    bool ours;
};

// A fresh entry with `source` the input source (switched while no field has
// the focus) and a first key typed into it: the engine has the field then,
// and the stock engine's process, started on demand, runs.
std::unique_ptr<test::GtkImEntryApp> freshEntry(test::IBusTestDesktop& desktop, const Source& source)
{
    desktop.shell().setInputSources({source.name});
    auto entry = std::make_unique<test::GtkImEntryApp>();
    desktop.shell().tapKeysym('q');
    entry->waitForText("q");
    return entry;
}

// The entry's text once it has `length` bytes, or its last after 10 s without.
std::string textOfLength(test::GtkImEntryApp& entry, std::size_t length)
{
    std::string text = entry.text();
    for (const auto deadline = Steady::now() + 10s; text.size() < length && Steady::now() < deadline;) {
        text = entry.text(100ms);
    }
    return text;
}

// Types " //note" into the entry, each key held until the entry shows it.
bool typeTrigger(test::IBusTestDesktop& desktop, test::GtkImEntryApp& entry, std::string& expected)
{
    for (const char32_t c : std::u32string(U" //note")) {
        desktop.shell().pressKeysym(c, true);
        expected += static_cast<char>(c);
        const bool shown = entry.waitForText(expected) == expected;
        desktop.shell().pressKeysym(c, false);
        if (!shown) {
            return false;
        }
    }
    return true;
}

// One IBus round trip from a connection of this process: a call the daemon answers itself.
double roundTrip(IBusBus* bus)
{
    const auto asked = Steady::now();
    IBusEngineDesc* engine = ibus_bus_get_global_engine(bus);
    const double ms = millisecondsBetween(asked, Steady::now());
    if (engine != nullptr) {
        g_object_unref(engine);
    }
    return ms;
}

struct Options {
    int keysPerRound = 60;
    int rounds = 4;
    int shifted = 1000;
    int triggers = 60;
    int mixed = 240;
    std::string rows = "keys,shifted,words,space";
    std::string program = QM_EXECUTABLE;

    bool runs(const std::string& row) const
    {
        return ("," + rows + ",").find("," + row + ",") != std::string::npos;
    }
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--keys") {
            options.keysPerRound = std::atoi(value.c_str());
        } else if (name == "--rounds") {
            options.rounds = std::atoi(value.c_str());
        } else if (name == "--shifted") {
            options.shifted = std::atoi(value.c_str());
        } else if (name == "--triggers") {
            options.triggers = std::atoi(value.c_str());
        } else if (name == "--mixed") {
            options.mixed = std::atoi(value.c_str());
        } else if (name == "--rows") {
            options.rows = value;
        } else if (name == "--program") {
            options.program = value;
        }
    }
    return options;
}

const std::vector<Source> sources = {{"quillmarker-us", true}, {"xkb:us::eng", false}};

// Presses `c` (left down) and waits until the entry shows `expected` with
// it: the milliseconds from the press sent to the entry showing it.
double pressUntilShown(test::IBusTestDesktop& desktop, test::GtkImEntryApp& entry, char c,
                       std::string& expected)
{
    const auto sent = Steady::now();
    desktop.shell().pressKeysym(static_cast<std::uint32_t>(c), true);
    expected += c;
    if (entry.waitForText(expected) != expected) {
        std::fprintf(stderr, "the entry never showed %c\n", c);
        std::exit(1);
    }
    return millisecondsBetween(sent, Steady::now());
}

// Letters at a person's pace, rounds of ours and the stock engine alternating.
void measureKeys(test::IBusTestDesktop& desktop, const Options& options, pid_t program)
{
    const std::filesystem::path ourThread = engineThread(program);
    std::vector<double> cpu[2], engineCpu, daemonCpu[2], latency[2];
    // Where in its round each key was (the first comes just after the entry
    // took the focus), for where the slowest keys fell, and the CPU the
    // desktop's shell spent meanwhile (a key waits while the shell is busy).
    std::vector<int> keyAt[2];
    std::vector<double> shellCpu[2];
    // Where the program's CPU went over all its keys, by thread.
    std::map<std::string, double> byThread;
    const char letters[] = "asdfjklertuio";
    // The session's first field holds its first keys for some hundred
    // milliseconds once, whichever engine types into it (the rounds run
    // with the stock engine first, that engine's key 1 took 634 ms and ours
    // at most 42): a few keys go there with the stock engine, outside the
    // rows, so that the rows compare the engines and not which went first.
    // Their slowest is shown all the same.
    {
        const auto entry = freshEntry(desktop, sources[1]);
        std::string expected = "q";
        double slowest = 0;
        for (int i = 0; i < 5; ++i) {
            slowest = std::max(slowest, pressUntilShown(desktop, *entry, letters[i], expected));
            desktop.shell().pressKeysym(static_cast<std::uint32_t>(letters[i]), false);
        }
        std::printf("the session's first field (stock engine, not in the rows): slowest of 5 keys %.1f ms\n",
                    slowest);
    }
    for (int round = 0; round < options.rounds; ++round) {
        for (const Source& source : sources) {
            const auto entry = freshEntry(desktop, source);
            const pid_t daemon = findProcess("ibus-daemon");
            const pid_t shell = findProcess("gnome-shell");
            const pid_t measured = source.ours ? program : findProcess("ibus-engine-sim");
            const int index = source.ours ? 0 : 1;
            std::string expected = "q";
            for (int i = 0; i < options.keysPerRound; ++i) {
                const char c = letters[i % (sizeof letters - 1)];
                const auto threadsBefore =
                    source.ours ? threadCpuNs(program) : std::map<std::string, double>();
                const double before = processCpuNs(measured);
                const double engineBefore = schedstatNs(ourThread);
                const double daemonBefore = processCpuNs(daemon);
                const double shellBefore = processCpuNs(shell);
                const double shownAfter = pressUntilShown(desktop, *entry, c, expected);
                desktop.shell().pressKeysym(static_cast<std::uint32_t>(c), false);
                // The release and the client's reports, at a person's pace.
                std::this_thread::sleep_for(20ms);
                cpu[index].push_back((processCpuNs(measured) - before) / 1e3);
                if (source.ours) {
                    engineCpu.push_back((schedstatNs(ourThread) - engineBefore) / 1e3);
                    for (const auto& [name, ns] : threadCpuNs(program)) {
                        const auto was = threadsBefore.find(name);
                        byThread[name] += ns - (was != threadsBefore.end() ? was->second : 0);
                    }
                }
                daemonCpu[index].push_back((processCpuNs(daemon) - daemonBefore) / 1e3);
                latency[index].push_back(shownAfter);
                keyAt[index].push_back(i);
                shellCpu[index].push_back((processCpuNs(shell) - shellBefore) / 1e6);
            }
        }
    }
    std::printf("load average: %s\n", loadAverage().c_str());
    std::puts("Per key (letters at a person's pace; rounds of ours and stock alternating):");
    print("CPU per key, the program (every thread)", bench::SampleStats::of(cpu[0]), "µs");
    print("CPU per key, the program's engine thread", bench::SampleStats::of(engineCpu), "µs");
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& [name, ns] : byThread) {
        threads.emplace_back(ns / 1e3 / static_cast<double>(std::max<std::size_t>(cpu[0].size(), 1)), name);
    }
    std::sort(threads.rbegin(), threads.rend());
    std::printf("  the program's CPU per key by thread (mean):");
    for (std::size_t i = 0; i < std::min<std::size_t>(threads.size(), 5); ++i) {
        std::printf(" %s %.0f µs;", threads[i].second.c_str(), threads[i].first);
    }
    std::puts("");
    print("CPU per key, stock engine process (xkb:us::eng)", bench::SampleStats::of(cpu[1]), "µs");
    print("CPU per key, ibus-daemon, with ours", bench::SampleStats::of(daemonCpu[0]), "µs");
    print("CPU per key, ibus-daemon, with stock", bench::SampleStats::of(daemonCpu[1]), "µs");
    print("key to field, ours", bench::SampleStats::of(latency[0]), "ms");
    print("key to field, stock", bench::SampleStats::of(latency[1]), "ms");
    for (int index = 0; index < 2; ++index) {
        std::vector<std::size_t> order(latency[index].size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            order[k] = k;
        }
        const std::size_t shown = std::min<std::size_t>(order.size(), 5);
        std::partial_sort(
            order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
            [&](std::size_t a, std::size_t b) { return latency[index][a] > latency[index][b]; });
        std::printf("  the slowest keys, %s (ms @ key of its round, the shell's CPU ms):",
                    index == 0 ? "ours" : "stock");
        for (std::size_t k = 0; k < shown; ++k) {
            std::printf(" %.1f @ %d, %.0f;", latency[index][order[k]], keyAt[index][order[k]],
                        shellCpu[index][order[k]]);
        }
        std::puts("");
    }
}

// Busy threads beside the keys, for as long as the object lives.
class Load {
public:
    explicit Load(int threads)
    {
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this] {
                volatile std::uint64_t spin = 0;
                while (busy_.load(std::memory_order_relaxed)) {
                    spin = spin + 1;
                }
            });
        }
    }
    ~Load()
    {
        busy_ = false;
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    std::atomic<bool> busy_{true};
    std::vector<std::thread> threads_;
};

// Shifted keys held 5 ms under load.
void measureShifted(test::IBusTestDesktop& desktop, const Options& options)
{
    const Load load(2);
    int lowered[2] = {0, 0};
    int missing[2] = {0, 0};
    int typedCount[2] = {0, 0};
    const int chunk = 100;
    for (int done = 0; done < options.shifted; done += chunk) {
        for (const Source& source : sources) {
            const auto entry = freshEntry(desktop, source);
            std::string expected = "q";
            for (int i = 0; i < chunk; ++i) {
                const char c = static_cast<char>('A' + (i * 7) % 26);
                desktop.shell().pressKeysym(static_cast<std::uint32_t>(c), true);
                std::this_thread::sleep_for(5ms);
                desktop.shell().pressKeysym(static_cast<std::uint32_t>(c), false);
                std::this_thread::sleep_for(10ms);
                expected += c;
            }
            // Every key makes one letter: wait for as many, then count those
            // that came without Shift, and those that never came.
            const std::string text = textOfLength(*entry, expected.size());
            const int index = source.ours ? 0 : 1;
            for (std::size_t i = 1; i < text.size(); ++i) {
                lowered[index] += text[i] >= 'a' && text[i] <= 'z' ? 1 : 0;
            }
            missing[index] += static_cast<int>(expected.size() - std::min(expected.size(), text.size()));
            typedCount[index] += chunk;
        }
    }
    std::printf("load average: %s\n", loadAverage().c_str());
    std::printf("shifted keys held 5 ms beside 2 busy threads: ours %d without Shift and %d lost of %d; "
                "stock %d without Shift and %d lost of %d (goal 0)\n",
                lowered[0], missing[0], typedCount[0], lowered[1], missing[1], typedCount[1]);
}

// Shifted and plain keys back to back, each held 0 to 5 ms and the next
// pressed as the last is let go, under the same load: a character typed by
// one road (text the engine commits, a key it passes) must never overtake
// one typed before it by the other. A word whose letters are all there in
// another order is out of order; else it has wrong characters (a letter
// without its Shift, one lost).
void measureWords(test::IBusTestDesktop& desktop, const Options& options)
{
    const Load load(2);
    const std::string word = "aB/c:D?e";
    int disordered[2] = {0, 0};
    int garbled[2] = {0, 0};
    int words[2] = {0, 0};
    const int wordsPerEntry = 12;
    for (int done = 0; done < options.mixed; done += wordsPerEntry) {
        for (const Source& source : sources) {
            const auto entry = freshEntry(desktop, source);
            std::string expected = "q";
            for (int i = 0; i < wordsPerEntry; ++i) {
                for (std::size_t k = 0; k < word.size(); ++k) {
                    const auto c = static_cast<std::uint32_t>(word[k]);
                    desktop.shell().pressKeysym(c, true);
                    std::this_thread::sleep_for(std::chrono::milliseconds((i + k) % 6));
                    desktop.shell().pressKeysym(c, false);
                }
                expected += word;
            }
            const std::string text = textOfLength(*entry, expected.size());
            const int index = source.ours ? 0 : 1;
            for (int i = 0; i < wordsPerEntry; ++i) {
                const std::size_t at = 1 + static_cast<std::size_t>(i) * word.size();
                std::string got = at < text.size() ? text.substr(at, word.size()) : std::string();
                if (got != word) {
                    if (disordered[index] + garbled[index] < 3) {
                        std::printf("  %s: \"%s\" for \"%s\"\n", source.name.c_str(), got.c_str(),
                                    word.c_str());
                    }
                    std::string sortedGot = got;
                    std::string sortedWord = word;
                    std::sort(sortedGot.begin(), sortedGot.end());
                    std::sort(sortedWord.begin(), sortedWord.end());
                    (sortedGot == sortedWord ? disordered : garbled)[index] += 1;
                }
            }
            words[index] += wordsPerEntry;
        }
    }
    std::printf("load average: %s\n", loadAverage().c_str());
    std::printf("words \"%s\" typed with keys held 0-5 ms beside 2 busy threads: ours %d out of order and "
                "%d with wrong characters of %d; stock %d out of order and %d with wrong characters of %d "
                "(goal 0)\n",
                word.c_str(), disordered[0], garbled[0], words[0], disordered[1], garbled[1], words[1]);
}

// A fresh entry of our first source, then `count` times " //note" typed
// into it and `space` called with the text it must show once the trigger is
// out.
void forEachTrigger(test::IBusTestDesktop& desktop, int count,
                    const std::function<void(test::GtkImEntryApp&, const std::string&)>& space)
{
    const auto entry = freshEntry(desktop, sources[0]);
    std::string expected = "q";
    for (int i = 0; i < count; ++i) {
        if (!typeTrigger(desktop, *entry, expected)) {
            std::fprintf(stderr, "the entry never showed the trigger: %s\n", entry->text().c_str());
            std::exit(1);
        }
        expected.resize(expected.size() - 6);
        space(*entry, expected);
    }
}

// Space → trigger removed as the program's capture road takes it out, each
// capture left with Escape, a round trip after each.
void measureProgramSpace(test::IBusTestDesktop& desktop, const Options& options, Program& program,
                         IBusBus* bus, std::vector<double>& roundTrips)
{
    std::vector<double> removed, opened, popup, both;
    PopupWatch popupWatch(bus);
    forEachTrigger(desktop, options.triggers, [&](test::GtkImEntryApp& entry, const std::string& expected) {
        const std::size_t mark = program.mark();
        popupWatch.arm();
        const auto sent = Steady::now();
        desktop.shell().pressKeysym(' ', true);
        if (entry.waitForText(expected) != expected) {
            std::fprintf(stderr, "the program did not take the trigger out\n%s", program.output().c_str());
            std::exit(1);
        }
        const auto gone = Steady::now();
        const auto capture = program.waitFor("Entered Capture Mode", mark);
        desktop.shell().pressKeysym(' ', false);
        if (!capture) {
            std::fprintf(stderr, "the program opened no capture\n%s", program.output().c_str());
            std::exit(1);
        }
        const auto popupSent = popupWatch.firstSent(2s);
        if (!popupSent) {
            std::fputs("the program's engine sent no popup for the capture\n", stderr);
            std::exit(1);
        }
        removed.push_back(millisecondsBetween(sent, gone));
        opened.push_back(millisecondsBetween(sent, *capture));
        popup.push_back(millisecondsBetween(sent, *popupSent));
        both.push_back(millisecondsBetween(sent, std::max(gone, *popupSent)));
        const std::size_t beforeEscape = program.mark();
        desktop.shell().tapKeysym(XKB_KEY_Escape);
        if (!program.waitFor("Canceled capture mode", beforeEscape)) {
            std::fprintf(stderr, "Escape did not end the capture\n%s", program.output().c_str());
            std::exit(1);
        }
        roundTrips.push_back(roundTrip(bus));
    });
    std::printf("load average: %s\n", loadAverage().c_str());
    print("Space to trigger removed, the program", bench::SampleStats::of(removed), "ms");
    print("Space to capture open (its log line; popup asked)", bench::SampleStats::of(opened), "ms");
    print("Space to the popup sent to the desktop", bench::SampleStats::of(popup), "ms");
    print("Space to both (trigger removed and popup sent)", bench::SampleStats::of(both), "ms");
    const auto trips = bench::SampleStats::of(roundTrips);
    print("IBus round trip (GetGlobalEngine from a client)", trips, "ms");
    const double goal = 3 * trips.p99 + 10;
    const double removedP99 = bench::SampleStats::of(removed).p99;
    const double bothP99 = bench::SampleStats::of(both).p99;
    std::printf("goal: p99 under 3 round trips + 10 ms = %.1f ms: removed %s, both %s\n", goal,
                removedP99 < goal ? "met" : "missed", bothP99 < goal ? "met" : "missed");
}

// The same Space to an engine in this process whose key handler takes the
// trigger out at once and asks for the popup: what of the time is not the
// program's capture road.
void measureEngineSpace(test::IBusTestDesktop& desktop, const Options& options, IBusBus* bus)
{
    IBusKeyboard keyboard;
    if (!keyboard.engine().waitUntilRegistered(30s)) {
        std::fputs("IBusKeyboardBenchmark: the engine in this process did not get its bus name\n", stderr);
        std::exit(1);
    }
    std::u16string typed;
    auto tap = keyboard.createTap(EventTap::Placement::headInsert, EventTap::Options::defaultTap,
                                  eventMaskBit(KeyEventType::keyDown),
                                  [&](const KeyEvent& event) -> std::optional<KeyEvent> {
                                      if (event.keyCode() == KeyCode::space && typed.ends_with(u"//note")) {
                                          typed.clear();
                                          keyboard.performAfterEvent([&] {
                                              keyboard.engine().showPopup({.line = u"note ▸ ▁",
                                                                           .rows = {u"Inbox", u"Groceries"},
                                                                           .selectedRow = 0,
                                                                           .labels = {},
                                                                           .inField = {}});
                                              keyboard.engine().deleteBeforeCaret(u"//note");
                                              keyboard.engine().hidePopup();
                                          });
                                          return std::nullopt;
                                      }
                                      typed += event.unicodeString();
                                      if (typed.size() > 32) {
                                          typed.erase(0, typed.size() - 32);
                                      }
                                      return event;
                                  });
    std::vector<double> space, roundTrips;
    forEachTrigger(desktop, options.triggers, [&](test::GtkImEntryApp& entry, const std::string& expected) {
        const auto sent = Steady::now();
        desktop.shell().pressKeysym(' ', true);
        if (entry.waitForText(expected) != expected) {
            std::fputs("the engine did not take the trigger out\n", stderr);
            std::exit(1);
        }
        space.push_back(millisecondsBetween(sent, Steady::now()));
        desktop.shell().pressKeysym(' ', false);
        roundTrips.push_back(roundTrip(bus));
    });
    std::printf("load average: %s\n", loadAverage().c_str());
    print("Space to trigger removed, an engine alone (no capture)", bench::SampleStats::of(space), "ms");
    print("IBus round trip, beside it", bench::SampleStats::of(roundTrips), "ms");
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    if (!test::HeadlessGnomeShell::installed()) {
        std::puts("IBusKeyboardBenchmark: gnome-shell is not installed (scripts/setup installs it); skipped");
        return 0;
    }
    // A private home: nothing here touches the person's settings. The
    // program finds onboarding done there, and the person's agreement that
    // its engines take their layouts' places.
    test::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    unsetenv("QT_QPA_PLATFORM");
    std::filesystem::create_directories(home / ".config/com.quillmarker.app");
    std::ofstream(home / ".config/com.quillmarker.app/defaults.json")
        << R"({"hasCompletedOnboarding": true, "hasSelectedShortcut": true})";
    std::filesystem::create_directories(home / ".local/share/com.quillmarker.app");
    std::ofstream(home / ".local/share/com.quillmarker.app/input-sources-agreed") << "agreed\n";

    test::IBusTestDesktop desktop;
    test::command("gsettings set org.gnome.desktop.input-sources sources \"[('xkb', 'us')]\"");
    ibus_init();
    IBusBus* bus = ibus_bus_new();
    std::vector<double> roundTrips;
    {
        Program program(options.program);
        if (!program.waitFor("input sources are in place again") ||
            !program.waitFor("Event tap successfully started")) {
            std::fprintf(stderr, "IBusKeyboardBenchmark: the program did not start with its engines\n%s",
                         program.output().c_str());
            return 1;
        }
        if (options.runs("keys")) {
            measureKeys(desktop, options, program.pid());
        }
        if (options.runs("shifted")) {
            measureShifted(desktop, options);
        }
        if (options.runs("words")) {
            measureWords(desktop, options);
        }
        if (options.runs("space")) {
            measureProgramSpace(desktop, options, program, bus, roundTrips);
        }
    }
    if (options.runs("space")) {
        measureEngineSpace(desktop, options, bus);
    }
    g_object_unref(bus);
    return 0;
}
