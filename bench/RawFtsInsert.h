/*
 * Times a plain SQLite FTS5 load of the note files as a reference point for the real rebuild. The
 * result is a Report holding four numbers: wall seconds, or -1 when the commit fails; CPU seconds;
 * peak resident growth in bytes; and the database's disk bytes.
 */
#pragma once

// The knowledge rebuild's baseline: the same notes written into a fresh FTS5
// table with SQLite's defaults, in one transaction.

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Report.h"
#include "ResourceUse.h"
#include "VaultFiles.h"

namespace qm::bench {

inline Report rawInsert(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder)
{
    Report report;
    // The folder is wiped first so each run begins with a new database file, and wiped again at
    // the end.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Peak memory is reported minus the resident size at this point, so it counts only this load's
    // growth.
    const double before = residentBytesNow();
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open((folder / "raw.db").c_str(), &db);
    sqlite3_exec(db,
                 "CREATE VIRTUAL TABLE knowledge_fts USING fts5(title, content, path, source, "
                 "tokenize='porter unicode61');",
                 nullptr, nullptr, nullptr);
    // A single transaction wraps every insert, so only the final COMMIT writes them out.
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO knowledge_fts VALUES (?, ?, ?, ?);", -1, &insert, nullptr);
    for (const auto& file : files) {
        const auto text = readFile(file);
        const auto title = file.stem().string();
        // SQLITE_STATIC is fine here because title and text live until the end of this iteration,
        // after sqlite3_step, and the path lives in `files`.
        sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, file.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, "vault", -1, SQLITE_STATIC);
        sqlite3_step(insert);
        // Reset lets the statement run again; the next iteration replaces all four bindings.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool committed = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    report.add(committed ? seconds(start) : -1);
    report.add(cpuSeconds() - cpuBefore);
    report.add(peakResidentBytes() - before);
    report.add(diskBytes(folder));
    std::filesystem::remove_all(folder);
    return report;
}

}  // namespace qm::bench
