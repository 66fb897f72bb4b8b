// The knowledge index at a real vault's size, measured as a user meets it.
//
//   KnowledgeIndexBenchmark [--notes=N | --large] [--rounds=R] [--queries=Q] [--greps=G] [--cold=C]
//                           [--writes=W] [--corpus=DIR]
//
// The vault (10,000 notes, or 100,000 with --large; real words of four
// languages, see KnowledgeCorpus.h) is generated under /tmp once and reused
// by later runs; remove it with `rm -rf` when done. A run's index and
// private home go in a folder of its own beside the corpus folder, removed at
// the end. Each round, the rounds interleaved so that a slow moment of the
// machine does not fall on one figure alone:
// - the raw insert: the same files read and written into a fresh FTS5 table
//   with SQLite's defaults, in one transaction, in a process of its own,
//   with its wall and CPU time;
// - the rebuild: the indexer started over the vault with one note changed
//   since the launch before (its modification time moved on by a second), in
//   a process of its own, with its wall and CPU time (all threads), its peak
//   memory and the peak disk space of the index folder while it runs (the
//   first round starts with no index; the later ones over the index the
//   round before left) and the memory it still holds when done; then, in
//   that process,
// - the searches: lines a person types, in their own words or about a note
//   (never a line as it stands in one), each searched once (its first run:
//   what the overlay meets when a line is typed) and then again (the cached
//   re-run), each timed; then C more lines, each after the kernel's page
//   cache is dropped (as root): the first search of a day. Where it cannot
//   be dropped the row says why, and where the index stayed cached after a
//   drop (mincore) the row gives no cold figure;
// - the launch over an unchanged vault: the indexer started again, in a
//   process of its own, over the index the rebuild left, with its wall and
//   CPU time and peak memory;
// - `grep -rli` and `rg -li` over the vault for the longest word of each of
//   the first lines, and `rg -li` once after the page cache is dropped;
// - notes written directly after the rebuild (W of them, --writes=W), into a
//   copy of the index as the rebuild wrote it (auto_vacuum FULL) and into one
//   without auto_vacuum, taking turns, in a process of its own.
// Medians over the rounds for the rebuild and the tools; p50 and p99 over all
// the searches and over each round's.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "ChangedNote.h"
#include "IndexerMeasurements.h"
#include "KnowledgeCorpus.h"
#include "PageCache.h"
#include "RawFtsInsert.h"
#include "Report.h"
#include "ResourceUse.h"
#include "SampleStats.h"
#include "TimedCommand.h"
#include "TypedLines.h"
#include "VaultFiles.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qm::bench::ChangedNote;
using qm::bench::directWrites;
using qm::bench::dropPageCache;
using qm::bench::inChild;
using qm::bench::launchUnchanged;
using qm::bench::longestWord;
using qm::bench::mib;
using qm::bench::noteFiles;
using qm::bench::pageCacheRefusal;
using qm::bench::rawInsert;
using qm::bench::rebuildAndSearch;
using qm::bench::SampleStats;
using qm::bench::seconds;
using qm::bench::timeCommand;
using qm::bench::typedLines;

struct Options {
    int notes = 10000;
    int rounds = 3;
    std::size_t queries = 300;  // per round
    std::size_t greps = 10;     // per round
    std::size_t cold = 10;      // per round
    std::size_t writes = 20;    // per round, into each copy
    fs::path corpus;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        const auto value = [&](std::string_view name) -> std::string {
            return argument.starts_with(name) ? std::string(argument.substr(name.size())) : std::string();
        };
        if (argument == "--large") {
            options.notes = 100000;
        } else if (argument.starts_with("--notes=")) {
            options.notes = std::stoi(value("--notes="));
        } else if (argument.starts_with("--rounds=")) {
            options.rounds = std::stoi(value("--rounds="));
        } else if (argument.starts_with("--queries=")) {
            options.queries = std::stoul(value("--queries="));
        } else if (argument.starts_with("--cold=")) {
            options.cold = std::stoul(value("--cold="));
        } else if (argument.starts_with("--writes=")) {
            options.writes = std::stoul(value("--writes="));
        } else if (argument.starts_with("--greps=")) {
            options.greps = std::stoul(value("--greps="));
        } else if (argument.starts_with("--corpus=")) {
            options.corpus = value("--corpus=");
        } else {
            fmt::print(stderr,
                       "usage: {} [--notes=N | --large] [--rounds=R] [--queries=Q] [--greps=G] [--cold=C] "
                       "[--writes=W] [--corpus=DIR]\n",
                       argv[0]);
            std::exit(2);
        }
    }
    if (options.corpus.empty()) {
        options.corpus = fs::temp_directory_path() / fmt::format("qm-knowledge-corpus-{}", options.notes);
    }
    return options;
}

double median(std::vector<double> values)
{
    return SampleStats::of(std::move(values)).median;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    qm::bench::KnowledgeCorpus corpus(options.corpus, options.notes);
    const auto generateStart = Clock::now();
    if (corpus.ensure()) {
        fmt::print("Wrote {} notes to {} in {:.0f} s\n", options.notes, corpus.vault().string(),
                   seconds(generateStart));
    } else {
        fmt::print("Reusing the {} notes in {}\n", options.notes, corpus.vault().string());
    }
    const auto files = noteFiles(corpus.vault());
    const double notesBytes = [&] {
        double total = 0;
        for (const auto& file : files) {
            total += static_cast<double>(fs::file_size(file));
        }
        return total;
    }();
    fmt::print("{} notes, {:.1f} MiB of markdown\n", files.size(), mib(notesBytes));
    const auto rounds = static_cast<std::size_t>(options.rounds);
    const auto allLines = typedLines(corpus, files, (options.queries + options.cold) * rounds);
    const std::vector<std::string> lines(
        allLines.begin(), allLines.begin() + static_cast<std::ptrdiff_t>(options.queries * rounds));
    const std::vector<std::string> coldLines(
        allLines.begin() + static_cast<std::ptrdiff_t>(options.queries * rounds), allLines.end());
    // A private home, which holds the index: nothing reaches the user's own
    // folders. It sits beside the corpus, so that the corpus folder holds the
    // vault alone, and is this run's own, so that runs over one corpus at
    // the same time do not remove each other's.
    const auto work = corpus.root().parent_path() /
                      fmt::format("{}-work-{}", corpus.root().filename().string(), ::getpid());
    fs::remove_all(work);
    setenv("HOME", work.c_str(), 1);
    setenv("XDG_DATA_HOME", work.c_str(), 1);
    setenv("XDG_CONFIG_HOME", work.c_str(), 1);

    std::vector<double> raw, rawCpu, rawMemory, rawDisk, rebuild, rebuildCpu, rebuildMemory, rebuildKept,
        rebuildDiskPeak, indexDisk, grep, rg, rgCold, unchanged, unchangedCpu, unchangedMemory;
    std::vector<double> writesFull, writesNone, writtenFull, writtenNone;
    std::vector<double> first, cached, cold, hits;
    double coldStillCached = 0;
    const auto refusal = pageCacheRefusal();
    std::vector<double> loads;
    const auto load = [] {
        double average = -1;
        std::ifstream("/proc/loadavg") >> average;
        return average;
    };
    for (int round = 0; round < options.rounds; ++round) {
        const auto begin = lines.begin() + static_cast<std::ptrdiff_t>(options.queries * round);
        const std::vector<std::string> roundLines(begin,
                                                  begin + static_cast<std::ptrdiff_t>(options.queries));
        const auto coldBegin = coldLines.begin() + static_cast<std::ptrdiff_t>(options.cold * round);
        const std::vector<std::string> roundCold(coldBegin,
                                                 coldBegin + static_cast<std::ptrdiff_t>(options.cold));
        loads.push_back(load());
        const auto measureRaw = [&] {
            auto report = inChild([&] { return rawInsert(files, work / "raw"); });
            raw.push_back(report.take());
            rawCpu.push_back(report.take());
            rawMemory.push_back(report.take());
            rawDisk.push_back(report.take());
        };
        // Alternately first: neither always meets the cache the other left.
        if (round % 2 == 0) {
            measureRaw();
        }
        std::optional<ChangedNote> changed;
        changed.emplace(files[static_cast<std::size_t>(round) % files.size()]);
        auto report = inChild(
            [&] { return rebuildAndSearch(corpus.vault(), work / "support", roundLines, roundCold); });
        rebuild.push_back(report.take());
        rebuildMemory.push_back(report.take());
        rebuildKept.push_back(report.take());
        rebuildCpu.push_back(report.take());
        rebuildDiskPeak.push_back(report.take());
        indexDisk.push_back(report.take());
        const auto indexed = report.take();
        if (static_cast<std::size_t>(indexed) != files.size()) {
            fmt::print(stderr, "the rebuild indexed {} notes of {}\n", indexed, files.size());
            fs::remove_all(work);
            return 1;
        }
        for (const double value : report.takeList()) {
            first.push_back(value);
        }
        for (const double value : report.takeList()) {
            cached.push_back(value);
        }
        for (const double value : report.takeList()) {
            cold.push_back(value);
        }
        coldStillCached = std::max(coldStillCached, report.take());
        hits.push_back(report.take());
        auto again = inChild([&] { return launchUnchanged(corpus.vault(), work / "support"); });
        unchanged.push_back(again.take());
        unchangedCpu.push_back(again.take());
        unchangedMemory.push_back(again.take());
        if (static_cast<std::size_t>(again.take()) != files.size()) {
            fmt::print(stderr, "the launch over an unchanged vault lost notes\n");
            fs::remove_all(work);
            return 1;
        }
        if (options.writes > 0) {
            auto writes = inChild(
                [&] { return directWrites(corpus.vault(), work / "support", files, options.writes); });
            for (const double value : writes.takeList()) {
                writesFull.push_back(value);
            }
            for (const double value : writes.takeList()) {
                writesNone.push_back(value);
            }
            writtenFull.push_back(writes.take());
            writtenNone.push_back(writes.take());
        }
        changed.reset();
        if (round % 2 == 1) {
            measureRaw();
        }
        for (std::size_t i = 0; i < std::min(options.greps, roundLines.size()); ++i) {
            const auto word = longestWord(roundLines[i]);
            grep.push_back(timeCommand({"grep", "-rli", "--", word, corpus.vault().string()}));
            rg.push_back(timeCommand({"rg", "-li", "--", word, corpus.vault().string()}));
        }
        // The tool's first search of a day, beside the index's.
        if (!roundCold.empty() && dropPageCache()) {
            rgCold.push_back(
                timeCommand({"rg", "-li", "--", longestWord(roundCold.front()), corpus.vault().string()}));
        }
        loads.push_back(load());
        fmt::print(
            "round {}: rebuild {:.2f} s, raw insert {:.2f} s, launch over it unchanged {:.2f} s, search "
            "p99 so far {:.1f} ms\n",
            round + 1, rebuild.back(), raw.back(), unchanged.back(), SampleStats::of(first).p99 * 1e3);
        std::fflush(stdout);
    }

    const bool large = options.notes >= 100000;
    const auto firstRun = SampleStats::of(first);
    const auto rerun = SampleStats::of(cached);
    const auto coldRun = SampleStats::of(cold);
    const double p99Goal = large ? 0.050 : 0.010;
    const double speed = median(rebuild) > 0 ? median(raw) / median(rebuild) : 0;
    const double cpuRatio = median(rawCpu) > 0 ? median(rebuildCpu) / median(rawCpu) : 0;
    // The lines take turns: own words at even places, a note's words at odd.
    std::vector<double> ownWords, aboutNotes;
    for (std::size_t i = 0; i < first.size(); ++i) {
        ((i % options.queries) % 2 == 0 ? ownWords : aboutNotes).push_back(first[i]);
    }
    std::string roundP99;
    double worstRoundP99 = 0;
    for (std::size_t round = 0; round < rounds; ++round) {
        const auto begin = first.begin() + static_cast<std::ptrdiff_t>(round * options.queries);
        const double p99 = SampleStats::of({begin, begin + static_cast<std::ptrdiff_t>(options.queries)}).p99;
        worstRoundP99 = std::max(worstRoundP99, p99);
        roundP99 += fmt::format("{}{:.1f}", round == 0 ? "" : " / ", p99 * 1e3);
    }
    fmt::print("\n{} notes, {:.1f} MiB; {} rounds; {} typed lines of 3 to 12 words ({:.2f} hits each); "
               "load average {:.1f} to {:.1f}\n",
               files.size(), mib(notesBytes), options.rounds, first.size(), median(hits),
               *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
    fmt::print("| figure | ours | baseline, same run | goal |\n|---|---|---|---|\n");
    fmt::print("| search, first run, p50 / p99 | {:.2f} / {:.2f} ms | rg -li one word, p50 {:.0f} ms | "
               "p99 < {:.0f} ms |\n",
               firstRun.median * 1e3, firstRun.p99 * 1e3, median(rg) * 1e3, p99Goal * 1e3);
    fmt::print("| search p99 of each round | {} ms | | each < {:.0f} ms |\n", roundP99, p99Goal * 1e3);
    fmt::print("| search p99: own words / a note's words | {:.2f} / {:.2f} ms | | |\n",
               SampleStats::of(ownWords).p99 * 1e3, SampleStats::of(aboutNotes).p99 * 1e3);
    fmt::print("| search, cached re-run, p50 / p99 | {:.3f} / {:.3f} ms | | |\n", rerun.median * 1e3,
               rerun.p99 * 1e3);
    // Only a search that met the index out of the cache is the first of a day.
    const double mostCachedAllowed = 0.05;
    if (options.cold == 0) {
        fmt::print("| first search of a day | not measured: --cold=0 | | |\n");
    } else if (cold.empty()) {
        fmt::print(
            "| first search of a day | not measured: the page cache cannot be dropped here ({}) | | |\n",
            refusal.empty() ? "the kernel refused the write" : refusal);
    } else if (coldStillCached > mostCachedAllowed) {
        fmt::print("| first search of a day | not measured: after the page cache was dropped, {:.0f}% of the "
                   "index was still cached (a warm search, {:.1f} ms p50, not shown as cold) | | |\n",
                   coldStillCached * 100, coldRun.median * 1e3);
    } else {
        fmt::print("| first search of a day (page cache dropped), p50 / max of {} | {:.1f} / {:.1f} ms | "
                   "rg -li one word, cache dropped, p50 {:.0f} ms | |\n",
                   cold.size(), coldRun.median * 1e3, coldRun.max * 1e3, median(rgCold) * 1e3);
    }
    fmt::print("| grep -rli (longest word), p50 | | {:.0f} ms | |\n", median(grep) * 1e3);
    fmt::print("| rebuild, wall (median) | {:.2f} s | raw FTS5 insert {:.2f} s: {:.2f}x faster | >= 1.5x |\n",
               median(rebuild), median(raw), speed);
    fmt::print("| rebuild, CPU (median) | {:.2f} s | raw FTS5 insert {:.2f} s: {:.2f}x | <= 1.0x |\n",
               median(rebuildCpu), median(rawCpu), cpuRatio);
    fmt::print(
        "| rebuild peak memory (RSS growth, median / max) | {:.0f} / {:.0f} MiB | raw insert {:.0f} MiB | "
        "<= 64 MiB |\n",
        mib(median(rebuildMemory)), mib(*std::max_element(rebuildMemory.begin(), rebuildMemory.end())),
        mib(median(rawMemory)));
    fmt::print("| memory still held once the rebuild is done (RSS growth, median) | {:.0f} MiB | | |\n",
               mib(median(rebuildKept)));
    fmt::print(
        "| disk: index, largest peak during a rebuild | {:.0f} MiB, {:.0f} MiB | raw insert {:.0f} MiB | |\n",
        mib(median(indexDisk)), mib(*std::max_element(rebuildDiskPeak.begin(), rebuildDiskPeak.end())),
        mib(median(rawDisk)));
    fmt::print("| index size / notes size | {:.2f}x | | |\n", median(indexDisk) / notesBytes);
    fmt::print("| launch over an unchanged vault: wall / CPU / peak memory (median) | {:.3f} s / {:.3f} s / "
               "{:.1f} MiB | raw FTS5 insert {:.2f} s | |\n",
               median(unchanged), median(unchangedCpu), mib(median(unchangedMemory)), median(raw));
    if (options.writes > 0 && writesFull.empty()) {
        fmt::print("| a note written directly after the rebuild | not measured: the index could not be "
                   "copied | | |\n");
    } else if (!writesFull.empty()) {
        const auto full = SampleStats::of(writesFull);
        const auto none = SampleStats::of(writesNone);
        fmt::print("| a note written directly after the rebuild, p50 / max of {} | {:.1f} / {:.1f} ms "
                   "(auto_vacuum FULL), file {:.0f} MiB after | auto_vacuum NONE {:.1f} / {:.1f} ms, file "
                   "{:.0f} MiB after | |\n",
                   writesFull.size(), full.median * 1e3, full.max * 1e3, mib(median(writtenFull)),
                   none.median * 1e3, none.max * 1e3, mib(median(writtenNone)));
    }
    // first[i] is the search of lines[i]: what the slowest lines hold.
    std::vector<std::size_t> slowest(first.size());
    std::iota(slowest.begin(), slowest.end(), std::size_t{0});
    std::sort(slowest.begin(), slowest.end(),
              [&](std::size_t a, std::size_t b) { return first[a] > first[b]; });
    fmt::print("Slowest first runs:\n");
    for (std::size_t i = 0; i < std::min<std::size_t>(5, slowest.size()); ++i) {
        fmt::print("  {:.1f} ms  {}\n", first[slowest[i]] * 1e3, lines[slowest[i]]);
    }
    const bool rebuildMet =
        speed >= 1.5 && cpuRatio <= 1.0 &&
        *std::max_element(rebuildMemory.begin(), rebuildMemory.end()) <= 64.0 * 1024 * 1024;
    fmt::print("Goals: search p99 {} ; rebuild {}\n", worstRoundP99 < p99Goal ? "met" : "NOT met",
               rebuildMet ? "met" : "NOT met");
    fs::remove_all(work);
    fmt::print("The vault stays in {} for the next run; remove it with rm -rf when done.\n",
               corpus.root().string());
    return 0;
}
