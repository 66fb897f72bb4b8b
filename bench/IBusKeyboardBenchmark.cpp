// What the input method keyboard costs on GNOME Wayland, in a headless GNOME
// Shell of its own (as the tests start one), beside the desktop's stock
// engine (xkb:us::eng, the input source a person without us has) measured in
// the same session, in alternating rounds. Skips (exit 0) without gnome-shell.
//
// Our keyboard carries the program's taps as the program composes them (the
// app composed over the stand-in platform with this keyboard as its tap
// factory, poster and secure input, an editor in front), and a tap that takes
// out "//note" on its Space as the capture road does.
//
// Rows:
// - "CPU per key": the CPU time (schedstat, ns resolution) that our engine
//   thread, resp. the stock engine's whole process, spent from a key's press
//   sent until 20 ms after the entry showed its character (press, release
//   and the client's reports of its text); the work the composed taps hand
//   to their own queue thread is not in it. Beside each, the input method
//   daemon's CPU over the same span.
// - "key to field": the wall time from the press sent through the
//   compositor to the entry showing the character.
// - "shifted keys": capital letters typed with the key held 5 ms (the
//   compositor presses and releases Shift around them) while busy threads
//   load the machine; a lower-case letter in the field is a wrong character.
// - "words": shifted and plain keys typed back to back, each held 0-5 ms,
//   under the same load; a word out of order or with a wrong character.
// - "Space to trigger removed": the Space ending //note sent, to the entry
//   showing its text without //note; the popup is asked for in the same
//   engine task, before the deletion. Beside it, one IBus round trip (a call
//   to the daemon from a connection of our own) measured in the same run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ibus.h>

#include "SampleStats.h"
#include "StandInBench.h"
#include "app/AppComposition.h"
#include "app/sim/StandInPlatform.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/linux/ibus/IBusKeyboard.h"
#include "platform/linux/ibus/IBusTestDesktop.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/TempDir.h"

namespace {

using namespace qm;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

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

// The engine's thread, as ThreadName names it.
std::filesystem::path engineThread()
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (readFile(task.path() / "comm") == "ibus\n") {
            return task.path();
        }
    }
    return {};
}

void print(const std::string& label, const bench::SampleStats& stats, const char* unit)
{
    std::printf("%-58s n=%-5zu p50 %8.1f %s  p99 %8.1f %s  max %8.1f %s\n", label.c_str(), stats.count,
                stats.median, unit, stats.p99, unit, stats.max, unit);
}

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

}  // namespace

int main(int argc, char** argv)
{
    int keysPerRound = 60;
    int rounds = 4;
    int shifted = 1000;
    int triggers = 60;
    int mixed = 240;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--keys") {
            keysPerRound = value;
        } else if (name == "--rounds") {
            rounds = value;
        } else if (name == "--shifted") {
            shifted = value;
        } else if (name == "--triggers") {
            triggers = value;
        } else if (name == "--mixed") {
            mixed = value;
        }
    }
    if (!test::HeadlessGnomeShell::installed()) {
        std::puts("IBusKeyboardBenchmark: gnome-shell is not installed (scripts/setup installs it); skipped");
        return 0;
    }
    // A private home: nothing here touches the person's settings.
    test::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    test::IBusTestDesktop desktop;
    IBusKeyboard keyboard;
    if (!keyboard.engine().waitUntilRegistered(30s)) {
        std::fputs("IBusKeyboardBenchmark: the engine did not get its bus name\n", stderr);
        return 1;
    }
    const std::filesystem::path ourThread = engineThread();

    // The program's taps on our keyboard.
    StandInPlatform platform;
    SimApplication editor = platform.desktop.addApplication("org.gnome.TextEditor", "Text Editor");
    editor.activate();
    PlatformBundle bundle = platform.bundle(home / "support");
    bundle.eventTaps = keyboard;
    bundle.syntheticEvents = keyboard;
    bundle.secureInput = keyboard;
    bundle.clock = qm::Clock::system();
    AppComposition app(bundle, bench::quietOptions(0));
    bench::QuietDelegate delegate;
    bench::startTap(app.eventTapManager(), delegate, platform.loop);

    // The taps as the capture road makes them: one that remembers the line
    // and swallows the Space ending //note, taking the trigger out and asking
    // for the popup after the key.
    std::u16string typed;
    std::atomic<bool> triggerDone{false};
    auto tap = keyboard.createTap(
        EventTap::Placement::headInsert, EventTap::Options::defaultTap, eventMaskBit(KeyEventType::keyDown),
        [&](const KeyEvent& event) -> std::optional<KeyEvent> {
            if (event.keyCode() == KeyCode::space && typed.ends_with(u"//note")) {
                typed.clear();
                keyboard.performAfterEvent([&] {
                    keyboard.engine().showPopup({u"note ▸ ▁", {u"Inbox", u"Groceries"}, 0});
                    keyboard.engine().deleteBeforeCaret(u"//note");
                    keyboard.engine().hidePopup();
                    triggerDone = true;
                });
                return std::nullopt;
            }
            typed += event.unicodeString();
            if (typed.size() > 32) {
                typed.erase(0, typed.size() - 32);
            }
            return event;
        });

    const std::vector<Source> sources = {{"quillmarker-us", true}, {"xkb:us::eng", false}};

    // A fresh entry per round: the source is switched with no field focused.
    std::vector<double> cpu[2], daemonCpu[2], latency[2];
    const char letters[] = "asdfjklertuio";
    for (int round = 0; round < rounds; ++round) {
        for (const Source& source : sources) {
            const auto entry = freshEntry(desktop, source);
            const pid_t daemon = findProcess("ibus-daemon");
            const pid_t stock = source.ours ? 0 : findProcess("ibus-engine-sim");
            std::string expected = "q";
            for (int i = 0; i < keysPerRound; ++i) {
                const char c = letters[i % (sizeof letters - 1)];
                const double before = source.ours ? schedstatNs(ourThread) : processCpuNs(stock);
                const double daemonBefore = processCpuNs(daemon);
                const auto sent = Steady::now();
                desktop.shell().pressKeysym(static_cast<std::uint32_t>(c), true);
                expected += c;
                if (entry->waitForText(expected) != expected) {
                    std::fprintf(stderr, "the entry never showed %c\n", c);
                    return 1;
                }
                const auto shown = Steady::now();
                desktop.shell().pressKeysym(static_cast<std::uint32_t>(c), false);
                std::this_thread::sleep_for(
                    20ms);  // the release and the client's reports, at a person's pace
                const double after = source.ours ? schedstatNs(ourThread) : processCpuNs(stock);
                cpu[source.ours ? 0 : 1].push_back((after - before) / 1e3);
                daemonCpu[source.ours ? 0 : 1].push_back((processCpuNs(daemon) - daemonBefore) / 1e3);
                latency[source.ours ? 0 : 1].push_back(
                    std::chrono::duration<double, std::milli>(shown - sent).count());
            }
        }
    }
    std::printf("load average: %s\n", loadAverage().c_str());
    std::puts("Per key (letters at a person's pace; rounds of ours and stock alternating):");
    print("CPU per key, our engine thread", bench::SampleStats::of(cpu[0]), "µs");
    print("CPU per key, stock engine process (xkb:us::eng)", bench::SampleStats::of(cpu[1]), "µs");
    print("CPU per key, ibus-daemon, with ours", bench::SampleStats::of(daemonCpu[0]), "µs");
    print("CPU per key, ibus-daemon, with stock", bench::SampleStats::of(daemonCpu[1]), "µs");
    print("key to field, ours", bench::SampleStats::of(latency[0]), "ms");
    print("key to field, stock", bench::SampleStats::of(latency[1]), "ms");

    // Shifted keys held 5 ms under load.
    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    for (int i = 0; i < 2; ++i) {
        load.emplace_back([&busy] {
            volatile std::uint64_t spin = 0;
            while (busy.load(std::memory_order_relaxed)) {
                spin = spin + 1;
            }
        });
    }
    int lowered[2] = {0, 0};
    int missing[2] = {0, 0};
    int typedCount[2] = {0, 0};
    const int chunk = 100;
    for (int done = 0; done < shifted; done += chunk) {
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
            typedCount[source.ours ? 0 : 1] += chunk;
        }
    }
    std::printf("load average: %s\n", loadAverage().c_str());
    std::printf("shifted keys held 5 ms beside 2 busy threads: ours %d without Shift and %d lost of %d; "
                "stock %d without Shift and %d lost of %d (goal 0)\n",
                lowered[0], missing[0], typedCount[0], lowered[1], missing[1], typedCount[1]);

    // Shifted and plain keys back to back, each held 0 to 5 ms and the next
    // pressed as the last is let go, under the same load: a character typed
    // by one road (text the engine commits, a key it passes) must never
    // overtake one typed before it by the other. A word whose letters are
    // all there in another order is out of order; else it has wrong
    // characters (a letter without its Shift, one lost).
    const std::string word = "aB/c:D?e";
    int disordered[2] = {0, 0};
    int garbled[2] = {0, 0};
    int words[2] = {0, 0};
    const int wordsPerEntry = 12;
    for (int done = 0; done < mixed; done += wordsPerEntry) {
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
    busy = false;
    for (auto& thread : load) {
        thread.join();
    }
    std::printf("load average: %s\n", loadAverage().c_str());
    std::printf("words \"%s\" typed with keys held 0-5 ms beside 2 busy threads: ours %d out of order and "
                "%d with wrong characters of %d; stock %d out of order and %d with wrong characters of %d "
                "(goal 0)\n",
                word.c_str(), disordered[0], garbled[0], words[0], disordered[1], garbled[1], words[1]);

    // Space → trigger removed, beside an IBus round trip, interleaved. The
    // program's own capture road would open a capture on the same Space:
    // its taps go first.
    app.eventTapManager().lifecycle().stop();
    platform.loop.runUntilIdle();
    ibus_init();
    IBusBus* bus = ibus_bus_new();
    std::vector<double> space, roundTrip;
    {
        const auto entry = freshEntry(desktop, sources[0]);
        std::string expected = "q";
        for (int i = 0; i < triggers; ++i) {
            for (const char32_t c : std::u32string(U" //note")) {
                desktop.shell().pressKeysym(c, true);
                entry->waitForText(expected + static_cast<char>(c));
                expected += static_cast<char>(c);
                desktop.shell().pressKeysym(c, false);
            }
            triggerDone = false;
            const auto sent = Steady::now();
            desktop.shell().pressKeysym(' ', true);
            expected.resize(expected.size() - 6);
            if (entry->waitForText(expected) != expected) {
                std::fputs("the trigger was not taken out\n", stderr);
                return 1;
            }
            space.push_back(std::chrono::duration<double, std::milli>(Steady::now() - sent).count());
            desktop.shell().pressKeysym(' ', false);
            const auto asked = Steady::now();
            IBusEngineDesc* engine = ibus_bus_get_global_engine(bus);
            roundTrip.push_back(std::chrono::duration<double, std::milli>(Steady::now() - asked).count());
            if (engine != nullptr) {
                g_object_unref(engine);
            }
        }
    }
    g_object_unref(bus);
    std::printf("load average: %s\n", loadAverage().c_str());
    const auto spaceStats = bench::SampleStats::of(space);
    const auto tripStats = bench::SampleStats::of(roundTrip);
    print("Space to trigger removed (popup asked first), ours", spaceStats, "ms");
    print("IBus round trip (GetGlobalEngine from a client)", tripStats, "ms");
    const double goal = 3 * tripStats.p99 + 10;
    std::printf("goal: p99 under 3 round trips + 10 ms = %.1f ms: %s\n", goal,
                spaceStats.p99 < goal ? "met" : "missed");
    return 0;
}
