// What capture through the fcitx5 module costs on a wlroots desktop and on
// KDE Plasma, in a headless sway and a headless KWin of its own (as the tests
// start them) with fcitx5 as their input method, the real program beside a
// GTK 3 entry of another process, keys typed through one virtual keyboard.
// A desktop that is not installed is skipped.
//
//   Fcitx5KeyboardBenchmark [--triggers N] [--keys N] [--desktop sway|kwin|both]
//
// Rows:
// - "Space to trigger removed": //note typed (5 ms apart) and shown in the
//   field, then Space sent, to the entry showing its text without //note
//   (the module held the Space, the program's capture road took it and asked
//   for the removal, the module made it once the field showed the trigger).
//   Each capture is left with Escape before the next, and a trigger that
//   stayed is taken out with Backspaces and counted.
// - Beside it, the same keys through fcitx5 without the module: Space sent,
//   to the entry showing "//note " (fcitx5 and the compositor alone).
// - "fcitx5 CPU per key": the CPU time (schedstat, every thread of fcitx5)
//   over N letters typed 5 ms apart, divided by N, with the module (the
//   program connected) and without it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "ProcessTreeGuard.h"
#include "SampleStats.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessKWin.h"
#include "support/HeadlessSway.h"
#include "support/RunningQuillmarker.h"
#include "support/TempDir.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
    int triggers = 200;
    int keys = 400;
    std::string desktop = "both";
};

// Triggers in a row that stayed in the field after which a desktop's row
// stops: each one waits out its timeouts, and two hundred of them would take
// an hour to say what the first few said.
constexpr int kStayedInARowToStop = 5;

Options parse(int argc, char** argv)
{
    Options options;
    bench::CommandLine(
        "Fcitx5KeyboardBenchmark",
        "Capture through the fcitx5 module in a headless sway and a headless KWin it starts\n"
        "itself: Space to the trigger removed from a GTK entry, and fcitx5's CPU per key, each\n"
        "beside fcitx5 without the module. A desktop that is not installed is skipped.")
        .number("--triggers", "triggers typed on each desktop (200)", options.triggers)
        .number("--keys", "letters typed for the CPU per key (400)", options.keys)
        .text("--desktop", "sway|kwin|both", "the desktops measured (both)", options.desktop)
        .parse(argc, argv);
    if (options.desktop != "sway" && options.desktop != "kwin" && options.desktop != "both") {
        std::fprintf(stderr, "Fcitx5KeyboardBenchmark: --desktop is sway, kwin or both\n");
        std::exit(2);
    }
    return options;
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string line;
    std::getline(file, line);
    return line;
}

// Nanoseconds of CPU every thread of `pid` ran.
double processCpuNs(pid_t pid)
{
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(
             std::filesystem::path("/proc") / std::to_string(pid) / "task", error)) {
        std::ifstream file(task.path() / "schedstat");
        double ns = 0;
        file >> ns;
        total += ns;
    }
    return total;
}

double ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

void printRow(const std::string& label, const std::vector<double>& values, const char* unit)
{
    const auto stats = bench::SampleStats::of(values);
    std::printf("%-66s n=%-5zu p50 %8.2f %s  p99 %8.2f %s  max %8.2f %s\n", label.c_str(), stats.count,
                stats.median, unit, stats.p99, unit, stats.max, unit);
}

// Keys go through fcitx5 only once it holds the field's keyboard, some
// moments after the field got the focus: a trigger typed until the program
// sees it, then taken back.
template <typename Desktop>
bool keysGoThroughTheModule(Desktop& sway, test::RunningQuillmarker& program, test::GtkImEntryApp& entry)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        sway.type("//note");
        const bool seen = program.waitUntil(
            [](const test::ProgramStateProbe::State& state) {
                return state.at("capture").at("triggerTyped").get<bool>();
            },
            1s);
        for (int i = 0; i < 6; ++i) {
            sway.tap("BackSpace");
        }
        entry.waitForText("");
        if (seen) {
            return true;
        }
    }
    return false;
}

template <typename Desktop> double cpuPerKeyUs(Desktop& sway, test::GtkImEntryApp& entry, int keys)
{
    std::string letters;
    for (int i = 0; i < keys; ++i) {
        letters += static_cast<char>('a' + i % 26);
    }
    const double before = processCpuNs(sway.fcitx5Pid());
    sway.type(letters, 5ms);
    entry.waitForText(letters, 60s);
    const double after = processCpuNs(sway.fcitx5Pid());
    for (int i = 0; i < keys; ++i) {
        sway.tap("BackSpace");
    }
    entry.waitForText("", 60s);
    return (after - before) / 1000.0 / keys;
}

template <typename Desktop> void measure(const char* name, const Options& options)
{
    if (!Desktop::installed()) {
        std::printf("%s: not installed (scripts/setup installs it); skipped\n", name);
        return;
    }
    std::vector<double> removed;
    int typed = 0;
    int stayed = 0;
    double cpuWith = 0;
    {
        Desktop sway({.addonLibraries = QM_FCITX5_ADDON_LIBRARIES,
                      .addonData = QM_FCITX5_ADDON_DATA,
                      .typist = QM_WAYLAND_KEY_TYPIST});
        std::printf("%s, load average: %s\n", name, loadAverage().c_str());
        test::RunningQuillmarker program({QM_EXECUTABLE});
        if (!program.waitUntil(test::programState::tapRuns, 30s)) {
            std::fprintf(stderr, "the program did not start:\n%s\n", program.describe().c_str());
            return;
        }
        test::GtkImEntryApp entry;
        if (!keysGoThroughTheModule(sway, program, entry)) {
            std::fprintf(stderr, "the keys never went through the module\n");
            return;
        }
        int stayedInARow = 0;
        for (int i = 0; i < options.triggers && stayedInARow < kStayedInARowToStop; ++i) {
            sway.type("//note");
            entry.waitForText("//note");
            const auto sent = Clock::now();
            sway.tap("space");
            const bool gone = entry.waitForText("") == "";
            const auto shown = Clock::now();
            ++typed;
            if (gone) {
                removed.push_back(ms(shown - sent));
                stayedInARow = 0;
            } else {
                ++stayed;
                ++stayedInARow;
                std::printf("%s: the trigger stayed: \"%s\"\n", name, entry.text().c_str());
            }
            sway.tap("Escape");
            program.waitUntil(test::programState::noCapture, 10s);
            // What stayed is taken out, or every later trigger would follow it and stay too.
            for (std::size_t left = entry.text().size(); left > 0; --left) {
                sway.tap("BackSpace");
            }
            entry.waitForText("");
        }
        if (stayedInARow >= kStayedInARowToStop) {
            std::printf("%s: stopped after %d triggers in a row stayed\n", name, stayedInARow);
        }
        cpuWith = cpuPerKeyUs(sway, entry, options.keys);
    }
    std::vector<double> plain;
    double cpuWithout = 0;
    {
        typename Desktop::Options without{.addonLibraries = QM_FCITX5_ADDON_LIBRARIES,
                                          .addonData = QM_FCITX5_ADDON_DATA,
                                          .typist = QM_WAYLAND_KEY_TYPIST};
        without.withoutModule = true;
        Desktop sway(without);
        test::GtkImEntryApp entry;
        // No program hears the keys to tell when fcitx5 holds the field's keyboard.
        std::this_thread::sleep_for(1s);
        for (int i = 0; i < options.triggers; ++i) {
            sway.type("//note");
            entry.waitForText("//note");
            const auto sent = Clock::now();
            sway.tap("space");
            const bool shown = entry.waitForText("//note ") == "//note ";
            const auto at = Clock::now();
            if (shown) {
                plain.push_back(ms(at - sent));
            }
            for (int k = 0; k < 7; ++k) {
                sway.tap("BackSpace");
            }
            entry.waitForText("");
        }
        cpuWithout = cpuPerKeyUs(sway, entry, options.keys);
        std::printf("%s, load average: %s\n", name, loadAverage().c_str());
    }
    printRow(std::string(name) + ": Space to trigger removed (module and program)", removed, "ms");
    std::printf("%-66s %d of %d typed\n", (std::string(name) + ": trigger stayed in the field").c_str(),
                stayed, typed);
    printRow(std::string(name) + ": Space to Space shown (fcitx5 without the module)", plain, "ms");
    std::printf("%-66s with the module %.1f µs, without %.1f µs (%d letters 5 ms apart)\n",
                (std::string(name) + ": fcitx5 CPU per key").c_str(), cpuWith, cpuWithout, options.keys);
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv)
{
    using namespace qm;
    const Options options = parse(argc, argv);
    bench::ProcessTreeGuard::install();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!test::HeadlessSway::installed()) {
        std::puts("Fcitx5KeyboardBenchmark: sway or fcitx5 is not installed (scripts/setup installs them); "
                  "skipped");
        return 0;
    }
    test::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
    std::filesystem::create_directories(home / ".config/com.quillmarker.app");
    std::ofstream(home / ".config/com.quillmarker.app/defaults.json")
        << R"({"hasCompletedOnboarding": true, "hasSelectedShortcut": true})";

    if (options.desktop != "kwin") {
        measure<test::HeadlessSway>("sway", options);
    }
    if (options.desktop != "sway") {
        measure<test::HeadlessKWin>("KWin", options);
    }
    return 0;
}
