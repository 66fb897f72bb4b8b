#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "knowledge/Bm25.h"
#include "knowledge/PhraseCounters.h"

struct sqlite3;

namespace qm {

class IndexTokenizer;
class SegmentInstances;
class SqliteStatement;

// Orders knowledge hits exactly as FTS5's bm25 does, with one difference in
// cost: how many notes hold each query term is remembered while the index
// stays unchanged. bm25 counts them afresh for every statement, and counting
// the notes of a prefix term walks every indexed word with that prefix, while
// a person's successive searches (one per typing pause) repeat all but their
// last term. For the same reason it remembers the searches that found
// nothing: every term must match, so a longer line holding all their terms
// finds nothing either.
//
// One per connection, used on the connection's queue only.
class KnowledgeRanking {
public:
    // The ranking function's SQL name, for "rank MATCH 'knowledge_bm25()'".
    static constexpr const char* functionName = "knowledge_bm25";

    KnowledgeRanking();
    ~KnowledgeRanking();
    KnowledgeRanking(const KnowledgeRanking&) = delete;
    KnowledgeRanking& operator=(const KnowledgeRanking&) = delete;

    // Registers the ranking function on `db`; false when SQLite offers no FTS5
    // interface (the search then ranks with bm25 itself). Forgets the counts
    // of any connection before.
    bool install(sqlite3* db);
    // Reads what every search takes from the index (each note's length, the
    // index's totals) now rather than at the first search, which would
    // otherwise wait tens of milliseconds for it at 100,000 notes.
    void prepare();
    // Lets go of the connection before it is closed.
    void release();
    sqlite3* connection() const { return db_; }

    // How many notes match each MATCH phrase ("\"word\"*"), in order; absent
    // when a count fails. A phrase is counted by counting its instances in
    // each note, which bestNotes() then finds kept.
    std::optional<std::vector<std::int64_t>> documentCounts(const std::vector<std::string>& phrases);

    // The counts the ranking function takes for the phrases of the statement
    // run next, in the MATCH text's order; cleared with an empty list once the
    // statement is done. Without them (or when their number differs from the
    // statement's phrases) it counts as bm25 does.
    void useCounts(std::vector<std::int64_t> counts) { statementCounts_ = std::move(counts); }
    const std::vector<std::int64_t>& statementCounts() const { return statementCounts_; }

    // Every note's length in tokens, by rowid, read at once while the index
    // stays as it is: bm25 takes it for every matching note, and FTS5 looks
    // each up on its own. -1 where unknown. Loaded by documentCounts().
    int noteLength(std::int64_t rowid) const
    {
        return rowid >= 0 && static_cast<std::size_t>(rowid) < noteLengths_.size()
                   ? noteLengths_[static_cast<std::size_t>(rowid)]
                   : -1;
    }

    // The rowids of the best `limit` notes for `phrases` (whose counts are
    // `counts`), best first, in the order the ranked statement gives them;
    // absent when the ranking cannot tell them apart that way: more phrases
    // than can be held at once, a note of unknown length, two equal scores.
    //
    // A line of common words matches nearly every note, and the statement
    // scores each of them from its instances, every search anew; a word typed
    // as a prefix without a prefix index of its own is merged from every word
    // that begins with it, every search anew. Here each phrase's instances
    // per note are counted once and kept while the index stays as it is (the
    // phrases a person types again and again stay), and every note holding
    // all the phrases is scored from those counts by the same arithmetic as
    // the ranking function's.
    std::optional<std::vector<std::int64_t>> bestNotes(const std::vector<std::string>& phrases,
                                                       const std::vector<std::int64_t>& counts,
                                                       std::size_t limit);

    // Whether a search whose phrases all stand in `phrases` found nothing
    // since the index last changed.
    bool knownToMatchNothing(const std::vector<std::string>& phrases);
    void rememberNoMatch(const std::vector<std::string>& phrases);

private:
    // Each kept phrase's counts, one per rowid, or for a phrase of few notes
    // (where that takes less room) those of its notes alone, by rowid; the
    // least recently used first in `frequencyAges_`.
    struct KeptFrequencies {
        std::vector<std::uint16_t> counts;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> notes;
        std::size_t bytes = 0;
        std::list<std::string>::iterator age;
    };
    // Drops what is remembered when rows were written since it was learnt.
    void forgetIfChanged();
    void loadNoteLengths();
    // Each note's instances of `phrase`, by rowid; null when they cannot be
    // held (a count past the type's range, a failed statement).
    const KeptFrequencies* noteFrequencies(const std::string& phrase);
    // Counts the instances per note of those of `phrases` not kept, several
    // at once where they are read from the index.
    void countFrequencies(const std::vector<std::string>& phrases);
    const KeptFrequencies* keepFrequencies(const std::string& key, std::vector<std::uint16_t> counts,
                                           std::int64_t notes);

    // Each note's instances of a "word"* phrase from the index's pages
    // themselves, without FTS5 merging its words' lists; absent for any
    // other phrase or where the pages cannot tell.
    std::optional<PhraseCounters::Counted> readFromSegments(const std::string& phrase);
    // The one token FTS5 reads a "word"* phrase as; absent for any other
    // phrase.
    std::optional<std::string> queryToken(const std::string& phrase) const;
    // The short prefix a MATCH phrase stands for in knowledge_prefixes, as
    // FTS5 tokenizes it; absent when the phrase is no such prefix or the
    // index has no such table.
    std::optional<std::string> shortPrefix(const std::string& phrase) const;
    // What the counts of a phrase are remembered under: the token FTS5 reads
    // it as, so that the words a stem joins ("forms", "formed", "form") are
    // counted once, each being the same prefix query to FTS5; the phrase
    // itself when it is not one token.
    std::string termKey(const std::string& phrase) const;

    sqlite3* db_ = nullptr;
    std::unique_ptr<PhraseCounters> helpers_;
    // The index's file, for the helpers' connections; empty for an index in memory.
    std::string helpersFile_;
    std::unique_ptr<IndexTokenizer> tokenizer_;
    std::unique_ptr<SegmentInstances> segments_;
    bool prefixTable_ = false;
    std::unique_ptr<SqliteStatement> countStatement_;
    std::unordered_map<std::string, std::int64_t> counts_;
    // Each sorted; the oldest first.
    std::deque<std::vector<std::string>> noMatch_;
    std::int64_t countedAtChanges_ = -1;
    unsigned int countedAtVersion_ = 0;
    std::vector<std::int64_t> statementCounts_;
    std::vector<int> noteLengths_;
    bool noteLengthsLoaded_ = false;
    std::unique_ptr<SqliteStatement> frequencyStatement_;
    std::size_t frequencyBytes_ = 0;
    std::unordered_map<std::string, KeptFrequencies> frequencies_;
    std::list<std::string> frequencyAges_;
    // What the ranking function takes from FTS5 for the average note
    // length, as the counting of instances found it; -1 until then.
    bm25::IndexTotals totals_;
};

}  // namespace qm
