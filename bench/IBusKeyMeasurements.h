#pragma once

// The GNOME Wayland benchmark's key rows: CPU per key and key to field,
// shifted keys, and words of shifted and plain keys, each of ours beside the
// stock engine's.

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BusyThreads.h"
#include "IBusBenchOptions.h"
#include "IBusEntryTyping.h"
#include "ProcessCpu.h"
#include "SampleStats.h"

namespace qm::bench {

// The CPU of `byThread` per key of `keys`, the dearest threads first.
inline void printThreads(const char* label, const std::map<std::string, double>& byThread, std::size_t keys)
{
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& [name, ns] : byThread) {
        threads.emplace_back(ns / 1e3 / static_cast<double>(std::max<std::size_t>(keys, 1)), name);
    }
    std::sort(threads.rbegin(), threads.rend());
    std::printf("%s", label);
    for (std::size_t i = 0; i < std::min<std::size_t>(threads.size(), 5); ++i) {
        std::printf(" %s %.0f µs;", threads[i].second.c_str(), threads[i].first);
    }
    std::puts("");
}

// Letters at a person's pace, rounds of ours and the stock engine alternating.
inline void measureKeys(test::IBusTestDesktop& desktop, const IBusBenchOptions& options, pid_t program)
{
    const std::filesystem::path ourThread = engineThread(program);
    std::vector<double> cpu[2], engineCpu, daemonCpu[2], latency[2];
    // Where in its round each key was (the first comes just after the entry
    // took the focus), for where the slowest keys fell, and the CPU the
    // desktop's shell spent meanwhile (a key waits while the shell is busy).
    std::vector<int> keyAt[2];
    std::vector<double> shellCpu[2];
    // Where each engine's CPU went over all its keys, by thread: ours, stock.
    std::map<std::string, double> byThread[2];
    const char letters[] = "asdfjklertuio";
    // The session's first field holds its first keys for some hundred
    // milliseconds once, whichever engine types into it (the rounds run
    // with the stock engine first, that engine's key 1 took 634 ms and ours
    // at most 42): a few keys go there with the stock engine, outside the
    // rows, so that the rows compare the engines and not which went first.
    // Their slowest is shown all the same.
    //
    // Once an engine asked for the field's text (ours does as it takes a
    // field), the desktop's client tells the daemon its text with every key
    // for good, whatever the engine, and the daemon hands it to the stock
    // engine too. A person without the program never has that: the stock
    // engine's CPU per key is measured in this first field too, before ours
    // ever had a field, and printed beside the rows'.
    std::vector<double> untoldCpu;
    {
        const auto entry = freshEntry(desktop, inputSources[1]);
        const pid_t stock = findProcess("ibus-engine-sim");
        std::string expected = "q";
        double slowest = 0;
        for (int i = 0; i < 5 + options.keysPerRound; ++i) {
            const char c = letters[i % (sizeof letters - 1)];
            const double before = processCpuNs(stock);
            const double shownAfter = pressUntilShown(desktop, *entry, c, expected);
            desktop.shell().pressKeysym(static_cast<std::uint32_t>(c), false);
            if (i < 5) {
                slowest = std::max(slowest, shownAfter);
                continue;
            }
            std::this_thread::sleep_for(20ms);
            untoldCpu.push_back((processCpuNs(stock) - before) / 1e3);
        }
        std::printf("the session's first field (stock engine, not in the rows): slowest of 5 keys %.1f ms\n",
                    slowest);
    }
    for (int round = 0; round < options.rounds; ++round) {
        for (const InputSource& source : inputSources) {
            const auto entry = freshEntry(desktop, source);
            const pid_t daemon = findProcess("ibus-daemon");
            const pid_t shell = findProcess("gnome-shell");
            const pid_t measured = source.ours ? program : findProcess("ibus-engine-sim");
            const int index = source.ours ? 0 : 1;
            std::string expected = "q";
            for (int i = 0; i < options.keysPerRound; ++i) {
                const char c = letters[i % (sizeof letters - 1)];
                const auto threadsBefore = threadCpuNs(measured);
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
                }
                for (const auto& [name, ns] : threadCpuNs(measured)) {
                    const auto was = threadsBefore.find(name);
                    byThread[index][name] += ns - (was != threadsBefore.end() ? was->second : 0);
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
    printStats("CPU per key, the program (every thread)", bench::SampleStats::of(cpu[0]), "µs");
    printStats("CPU per key, the program's engine thread", bench::SampleStats::of(engineCpu), "µs");
    printThreads("  the program's CPU per key by thread (mean):", byThread[0], cpu[0].size());
    printStats("CPU per key, stock engine process (xkb:us::eng)", bench::SampleStats::of(cpu[1]), "µs");
    printThreads("  the stock engine's CPU per key by thread (mean):", byThread[1], cpu[1].size());
    printStats("  the same, in the first field, no field's text told yet", bench::SampleStats::of(untoldCpu),
               "µs");
    printStats("CPU per key, ibus-daemon, with ours", bench::SampleStats::of(daemonCpu[0]), "µs");
    printStats("CPU per key, ibus-daemon, with stock", bench::SampleStats::of(daemonCpu[1]), "µs");
    printStats("key to field, ours", bench::SampleStats::of(latency[0]), "ms");
    printStats("key to field, stock", bench::SampleStats::of(latency[1]), "ms");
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

// Shifted keys held 5 ms under load.
inline void measureShifted(test::IBusTestDesktop& desktop, const IBusBenchOptions& options)
{
    const BusyThreads load(2);
    int lowered[2] = {0, 0};
    int missing[2] = {0, 0};
    int typedCount[2] = {0, 0};
    const int chunk = 100;
    for (int done = 0; done < options.shifted; done += chunk) {
        for (const InputSource& source : inputSources) {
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
inline void measureWords(test::IBusTestDesktop& desktop, const IBusBenchOptions& options)
{
    const BusyThreads load(2);
    const std::string word = "aB/c:D?e";
    int disordered[2] = {0, 0};
    int garbled[2] = {0, 0};
    int words[2] = {0, 0};
    const int wordsPerEntry = 12;
    for (int done = 0; done < options.mixed; done += wordsPerEntry) {
        for (const InputSource& source : inputSources) {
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

}  // namespace qm::bench
