#pragma once

// What the knowledge benchmark measures of the program's own indexer, each
// run in a child process of its own (Report.h).

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "DiskSampler.h"
#include "IndexerWorld.h"
#include "PageCache.h"
#include "Report.h"
#include "ResourceUse.h"
#include "VaultFiles.h"
#include "knowledge/KnowledgeSuggestionEngine.h"

namespace qm::bench {

// The rebuild as at a launch over the index the round before left, a note
// changed since, then the searches on what it built.
inline Report rebuildAndSearch(const std::filesystem::path& vault, const std::filesystem::path& support,
                               const std::vector<std::string>& lines,
                               const std::vector<std::string>& coldLines)
{
    Report report;
    std::filesystem::create_directories(support);
    const double before = residentBytesNow();
    DiskSampler disk(support);
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    IndexerWorld world(vault, support);
    report.add(seconds(start));
    const double diskPeak = disk.stop();
    // The disk sampler's share is left out: it is this benchmark's.
    const double cpu = cpuSeconds() - cpuBefore - disk.cpu();
    report.add(peakResidentBytes() - before);
    // What the program goes on holding once the rebuild is done.
    report.add(residentBytesNow() - before);
    report.add(cpu);
    report.add(diskPeak);
    report.add(diskBytes(support));
    report.add(world.indexer->documentCount());

    qm::KnowledgeSuggestionEngine engine(*world.indexer);
    std::vector<double> first;
    std::vector<double> cached;
    double hits = 0;
    for (const auto& line : lines) {
        const auto searchStart = std::chrono::steady_clock::now();
        hits += static_cast<double>(engine.search(line).size());
        first.push_back(seconds(searchStart));
    }
    for (const auto& line : lines) {
        const auto searchStart = std::chrono::steady_clock::now();
        engine.search(line);
        cached.push_back(seconds(searchStart));
    }
    // The first search of a day: the program has run since it indexed, and
    // other work has taken the index out of the page cache.
    std::vector<double> cold;
    // The largest share of the index still cached after a drop.
    double stillCached = 0;
    for (const auto& line : coldLines) {
        if (!dropPageCache()) {
            break;
        }
        const double share = cachedShare(support / "QuillmarkerKnowledge.db");
        stillCached = std::max(stillCached, share < 0 ? 1.0 : share);
        const auto searchStart = std::chrono::steady_clock::now();
        engine.search(line);
        cold.push_back(seconds(searchStart));
    }
    report.add(first);
    report.add(cached);
    report.add(cold);
    report.add(stillCached);
    report.add(hits / static_cast<double>(lines.size()));
    return report;
}

// A launch over the index the launch before left, nothing changed since.
inline Report launchUnchanged(const std::filesystem::path& vault, const std::filesystem::path& support)
{
    Report report;
    const double before = residentBytesNow();
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    IndexerWorld world(vault, support);
    report.add(seconds(start));
    report.add(cpuSeconds() - cpuBefore);
    report.add(peakResidentBytes() - before);
    report.add(world.indexer->documentCount());
    return report;
}

// Notes written directly into the index the rebuild left, after it: into a
// copy of it as a rebuild writes it (auto_vacuum FULL) and into one without
// auto_vacuum, taking turns, each write timed. The copies are made apart from
// the index, which stays as the rebuild left it.
inline Report directWrites(const std::filesystem::path& vault, const std::filesystem::path& support,
                           const std::vector<std::filesystem::path>& files, std::size_t count)
{
    Report report;
    const auto scratch = support.parent_path() / "direct writes";
    std::filesystem::remove_all(scratch);
    const std::filesystem::path full = scratch / "full";
    const std::filesystem::path none = scratch / "none";
    std::filesystem::create_directories(full);
    std::filesystem::create_directories(none);
    sqlite3* source = nullptr;
    sqlite3_open_v2((support / "QuillmarkerKnowledge.db").c_str(), &source, SQLITE_OPEN_READWRITE, nullptr);
    const auto copy = [&](const std::filesystem::path& folder, const char* vacuum) {
        const auto sql = fmt::format("PRAGMA auto_vacuum = {}; VACUUM INTO '{}';", vacuum,
                                     (folder / "QuillmarkerKnowledge.db").string());
        return sqlite3_exec(source, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    const bool copied = copy(full, "FULL") && copy(none, "NONE");
    sqlite3_close(source);
    std::vector<double> fullTimes;
    std::vector<double> noneTimes;
    // Two more copies of the index: a disk without room for them leaves the row out.
    if (!copied) {
        fmt::print(stderr, "could not copy the index to time direct writes\n");
    } else {
        IndexerWorld withVacuum(vault, full);
        IndexerWorld without(vault, none);
        for (std::size_t i = 0; i < count; ++i) {
            const auto text = readFile(files[(i * 7919) % files.size()]);
            const auto title = fmt::format("written directly {}", i);
            const auto path = fmt::format("/direct/{}.md", i);
            // Taking turns at going first.
            for (int turn = 0; turn < 2; ++turn) {
                const bool vacuumed = (turn == 0) == (i % 2 == 0);
                auto& world = vacuumed ? withVacuum : without;
                const auto start = std::chrono::steady_clock::now();
                world.indexer->indexFileDirectly(title, text, path, "bench");
                (vacuumed ? fullTimes : noneTimes).push_back(seconds(start));
            }
        }
    }
    report.add(fullTimes);
    report.add(noneTimes);
    report.add(diskBytes(full));
    report.add(diskBytes(none));
    std::filesystem::remove_all(scratch);
    return report;
}

}  // namespace qm::bench
