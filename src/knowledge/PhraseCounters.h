#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "knowledge/Bm25.h"

struct sqlite3;

namespace qm {

class SqliteStatement;

// Counts the phrases of a line side by side, on read-only connections of
// their own to the index's file: each phrase that no prefix table answers is
// a pass over its list in the index, and a line often brings several new
// ones. Used by one thread at a time; its helper threads live as long as it.
class PhraseCounters {
public:
    // Each note's instances of a phrase, by rowid, and the number of notes
    // holding it.
    struct Counted {
        std::vector<std::uint16_t> counts;
        std::int64_t notes = 0;
    };

    // The name of the function that counts a row's instances of the first phrase.
    static constexpr const char* instancesFunctionName = "knowledge_instances";
    // The statement that gives each matching row's instances of its phrase,
    // on a connection where instancesFunctionName is registered.
    static std::string instancesSql();
    // How many helpers a machine of this size gets: a few, never the whole machine.
    static unsigned helperCount();

    // `count` helpers on `file`; fewer (none: false) where a connection fails.
    PhraseCounters(const char* file, unsigned count);
    ~PhraseCounters();
    PhraseCounters(const PhraseCounters&) = delete;
    PhraseCounters& operator=(const PhraseCounters&) = delete;

    explicit operator bool() const { return !helpers_.empty(); }

    // Each phrase's counts, in order, over `notes` rowids; the caller counts
    // too, with `own`, its own connection's instances statement.
    std::vector<std::optional<Counted>> count(const std::vector<std::string>& phrases, std::size_t notes,
                                              SqliteStatement& own);

    // One phrase's counts from an instances statement; absent when they cannot
    // be held (a count past the type's range, a rowid past `notes`, a failed
    // statement).
    static std::optional<Counted> countPerNote(SqliteStatement& statement, const std::string& phrase,
                                               std::size_t notes);

private:
    struct Helper {
        sqlite3* db = nullptr;
        bm25::IndexTotals totals;
        std::unique_ptr<SqliteStatement> statement;
        std::thread thread;
    };
    void work(Helper& helper);

    std::vector<std::unique_ptr<Helper>> helpers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::vector<std::string>* batch_ = nullptr;
    std::size_t batchNotes_ = 0;
    std::size_t next_ = 0;
    std::size_t done_ = 0;
    std::vector<std::optional<Counted>> results_;
    bool stopping_ = false;
};

}  // namespace qm
