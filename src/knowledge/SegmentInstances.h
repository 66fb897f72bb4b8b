#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "knowledge/PhraseCounters.h"

struct sqlite3;

namespace qm {

class SqliteStatement;

// Each note's instances of the index's words that begin with a prefix, read
// straight from the pages of knowledge_fts's segments, word after word.
//
// FTS5 answers a prefix with no prefix index of its own by merging the lists
// of every word that begins with it into one, in rowid order, positions and
// all; a common stem ("list", "gener") begins hundreds of words, and that
// merge was most of a line's first search. Here the words' lists are only
// read, and each note's instances added up as they come: the same counts, as
// FTS5 stores them, for a small part of the work.
//
// Reads what FTS5 writes: the segments named in its structure record, each a
// run of leaf pages in knowledge_fts_data found from knowledge_fts_idx. Where
// the pages hold anything it does not expect (a deleted note's entry, a
// tombstone, a value out of place) it answers nothing, and the search asks
// FTS5 itself. Used on the connection's queue only.
class SegmentInstances {
public:
    explicit SegmentInstances(sqlite3* db);
    ~SegmentInstances();
    SegmentInstances(const SegmentInstances&) = delete;
    SegmentInstances& operator=(const SegmentInstances&) = delete;

    // Each note's instances of the words beginning with `prefix` (a token as
    // FTS5 reads a query's), by rowid, for rowids below `notes`; absent when
    // the pages cannot tell (see above), a rowid is past `notes` or a count
    // past the type's range.
    std::optional<PhraseCounters::Counted> count(std::string_view prefix, std::size_t notes);

private:
    sqlite3* db_;
    struct Statements;
    std::unique_ptr<Statements> statements_;
};

}  // namespace qm
