#include "knowledge/KnowledgeRanking.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "base/SqliteStatement.h"
#include "knowledge/Bm25.h"
#include "knowledge/Fts5Api.h"
#include "knowledge/NotePrefixes.h"
#include "knowledge/PhraseCounters.h"
#include "knowledge/SegmentInstances.h"

namespace qm {

namespace {

// A session's distinct words stay far below this; past it the counts start over.
constexpr std::size_t rememberedTerms = 20000;
// Rowids beyond this (never given by a rebuild, which numbers from 1) are
// looked up by FTS5 instead of held in the table of note lengths.
constexpr std::size_t maximumRowid = 10'000'000;
// Searches that found nothing: enough for the lines typed lately.
constexpr std::size_t rememberedNoMatch = 64;
// The phrases' instances per note are kept up to this size, at two bytes a
// note each (a phrase of few notes less), the least recently used let go
// first: a session's common words stay, whatever the size of the vault, and
// a line's rarer words are cheap to count again.
constexpr std::size_t rememberedFrequencyBytes = 64u * 1024u * 1024u;

std::vector<std::string> sorted(std::vector<std::string> phrases)
{
    std::sort(phrases.begin(), phrases.end());
    return phrases;
}

void rankRow(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int /*valueCount*/,
             sqlite3_value** /*values*/)
{
    const auto* ranking = static_cast<const KnowledgeRanking*>(api->xUserData(fts));
    bm25::StatementFigures* figures = nullptr;
    int rc = bm25::statementFigures(api, fts, ranking->statementCounts(), figures);
    // Each phrase's matches walked on their own: the same counts bm25 takes
    // from the row's instances, without merging all phrases into one order.
    for (std::size_t phrase = 0; rc == SQLITE_OK && phrase < figures->frequency.size(); ++phrase) {
        rc = bm25::phraseFrequency(api, fts, static_cast<int>(phrase), figures->frequency[phrase]);
    }
    double length = 0.0;
    if (rc == SQLITE_OK) {
        int tokens = ranking->noteLength(api->xRowid(fts));
        if (tokens < 0) {
            rc = api->xColumnSize(fts, -1, &tokens);
        }
        length = static_cast<double>(tokens);
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    double score = 0.0;
    for (std::size_t i = 0; i < figures->frequency.size(); ++i) {
        score += bm25::phraseScore(figures->inverseFrequency[i], figures->frequency[i], length,
                                   figures->averageLength);
    }
    sqlite3_result_double(context, -1.0 * score);
}

}  // namespace

KnowledgeRanking::KnowledgeRanking() = default;

KnowledgeRanking::~KnowledgeRanking() = default;

bool KnowledgeRanking::install(sqlite3* db)
{
    release();
    fts5_api* api = fts5ApiOf(db);
    if (api == nullptr || api->xCreateFunction(api, functionName, this, rankRow, nullptr) != SQLITE_OK ||
        api->xCreateFunction(api, PhraseCounters::instancesFunctionName, &totals_, bm25::countInstances,
                             nullptr) != SQLITE_OK) {
        return false;
    }
    db_ = db;
    tokenizer_ = std::make_unique<IndexTokenizer>(db);
    segments_ = std::make_unique<SegmentInstances>(db);
    prefixTable_ = NotePrefixes::exists(db);
    // The helpers come with the first line that needs them: until then an
    // index at rest holds no connections and threads for them.
    const char* file = sqlite3_db_filename(db, "main");
    helpersFile_ = file != nullptr ? file : "";
    return true;
}

void KnowledgeRanking::prepare()
{
    if (db_ == nullptr) {
        return;
    }
    forgetIfChanged();
    if (!noteLengthsLoaded_) {
        loadNoteLengths();
    }
}

void KnowledgeRanking::release()
{
    helpers_.reset();
    helpersFile_.clear();
    tokenizer_.reset();
    segments_.reset();
    prefixTable_ = false;
    countStatement_.reset();
    frequencyStatement_.reset();
    frequencies_.clear();
    frequencyAges_.clear();
    frequencyBytes_ = 0;
    totals_ = {};
    counts_.clear();
    noMatch_.clear();
    statementCounts_.clear();
    noteLengths_.clear();
    noteLengthsLoaded_ = false;
    countedAtChanges_ = -1;
    db_ = nullptr;
}

void KnowledgeRanking::forgetIfChanged()
{
    const auto changes = sqlite3_total_changes64(db_);
    unsigned int version = 0;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    if (changes != countedAtChanges_ || version != countedAtVersion_ || counts_.size() > rememberedTerms) {
        counts_.clear();
        noMatch_.clear();
        noteLengths_.clear();
        noteLengthsLoaded_ = false;
        frequencies_.clear();
        frequencyAges_.clear();
        frequencyBytes_ = 0;
        totals_ = {};
        countedAtChanges_ = changes;
        countedAtVersion_ = version;
    }
}

std::optional<std::vector<std::int64_t>>
KnowledgeRanking::documentCounts(const std::vector<std::string>& phrases)
{
    if (db_ == nullptr) {
        return std::nullopt;
    }
    prepare();
    std::vector<std::string> unknown;
    for (const auto& phrase : phrases) {
        if (!counts_.contains(termKey(phrase))) {
            unknown.push_back(phrase);
        }
    }
    countFrequencies(unknown);
    std::vector<std::int64_t> counts;
    counts.reserve(phrases.size());
    for (const auto& phrase : phrases) {
        const auto key = termKey(phrase);
        if (const auto known = counts_.find(key); known != counts_.end()) {
            counts.push_back(known->second);
            continue;
        }
        // Counting the phrase's instances in each note counts its notes on
        // the way: one pass over its list instead of two.
        if (noteFrequencies(phrase) != nullptr) {
            if (const auto known = counts_.find(key); known != counts_.end()) {
                counts.push_back(known->second);
                continue;
            }
        }
        if (!countStatement_) {
            countStatement_ = std::make_unique<SqliteStatement>(
                db_, "SELECT count(*) FROM knowledge_fts WHERE knowledge_fts MATCH ?;");
        }
        SqliteStatement& count = *countStatement_;
        count.bindText(1, phrase);
        const bool counted = count.step() == SqliteStatement::Step::row;
        const auto notes = count.columnInt(0);
        count.reset();
        if (!counted) {
            return std::nullopt;
        }
        counts_.emplace(key, notes);
        counts.push_back(notes);
    }
    return counts;
}

void KnowledgeRanking::loadNoteLengths()
{
    noteLengthsLoaded_ = true;
    noteLengths_.clear();
    // The totals the ranking function takes from FTS5 for the average note
    // length are FTS5's own record of them: the rows, then each column's
    // tokens. A search whose phrases are all counted without FTS5 needs them.
    SqliteStatement averages(db_, "SELECT block FROM knowledge_fts_data WHERE id = 1;");
    if (averages.step() == SqliteStatement::Step::row) {
        const auto record = averages.columnBlob(0);
        const auto* at = reinterpret_cast<const unsigned char*>(record.data());
        const auto* end = at + record.size();
        std::uint64_t rows = 0;
        std::uint64_t tokens = 0;
        bool whole = readFts5Varint(at, end, rows);
        while (whole && at < end) {
            std::uint64_t column = 0;
            whole = readFts5Varint(at, end, column);
            tokens += column;
        }
        if (whole && rows <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
            tokens <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            totals_.rows = static_cast<std::int64_t>(rows);
            totals_.tokens = static_cast<std::int64_t>(tokens);
        }
    }
    // Each row's sz holds one varint per column; their sum is the note's length.
    SqliteStatement rows(db_, "SELECT id, sz FROM knowledge_fts_docsize;");
    while (rows.step() == SqliteStatement::Step::row) {
        const auto rowid = rows.columnInt(0);
        const auto sizes = rows.columnBlob(1);
        if (rowid < 0 || rowid > static_cast<std::int64_t>(maximumRowid)) {
            continue;
        }
        const auto* at = reinterpret_cast<const unsigned char*>(sizes.data());
        const auto* end = at + sizes.size();
        std::uint64_t total = 0;
        std::uint64_t size = 0;
        bool whole = true;
        while (whole && at < end) {
            whole = readFts5Varint(at, end, size);
            total += size;
        }
        if (!whole || total > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
            continue;
        }
        const auto index = static_cast<std::size_t>(rowid);
        if (index >= noteLengths_.size()) {
            noteLengths_.resize(index + 1, -1);
        }
        noteLengths_[index] = static_cast<int>(total);
    }
}

const KnowledgeRanking::KeptFrequencies* KnowledgeRanking::noteFrequencies(const std::string& phrase)
{
    const auto key = termKey(phrase);
    if (const auto known = frequencies_.find(key); known != frequencies_.end()) {
        frequencyAges_.splice(frequencyAges_.end(), frequencyAges_, known->second.age);
        return &known->second;
    }
    std::vector<std::uint16_t> counts;
    std::int64_t notes = 0;
    // A prefix the table has no row for is one of few notes: FTS5 merges its
    // words quickly.
    const auto prefix = shortPrefix(phrase);
    if (auto counted = prefix ? NotePrefixes::counts(db_, *prefix, noteLengths_.size()) : std::nullopt) {
        counts = std::move(*counted);
        notes = std::count_if(counts.begin(), counts.end(), [](std::uint16_t count) { return count > 0; });
        return keepFrequencies(key, std::move(counts), notes);
    }
    if (auto read = readFromSegments(phrase)) {
        return keepFrequencies(key, std::move(read->counts), read->notes);
    }
    if (!frequencyStatement_) {
        frequencyStatement_ = std::make_unique<SqliteStatement>(db_, PhraseCounters::instancesSql());
    }
    auto counted = PhraseCounters::countPerNote(*frequencyStatement_, phrase, noteLengths_.size());
    if (!counted) {
        return nullptr;
    }
    counts = std::move(counted->counts);
    notes = counted->notes;
    return keepFrequencies(key, std::move(counts), notes);
}

const KnowledgeRanking::KeptFrequencies* KnowledgeRanking::keepFrequencies(const std::string& key,
                                                                           std::vector<std::uint16_t> counts,
                                                                           std::int64_t notes)
{
    counts_.emplace(key, notes);
    KeptFrequencies kept;
    const auto pairBytes = sizeof(decltype(kept.notes)::value_type);
    if (static_cast<std::size_t>(notes) * pairBytes < counts.size() * sizeof(std::uint16_t) &&
        counts.size() <= std::numeric_limits<std::uint32_t>::max()) {
        kept.notes.reserve(static_cast<std::size_t>(notes));
        for (std::size_t rowid = 0; rowid < counts.size(); ++rowid) {
            if (counts[rowid] != 0) {
                kept.notes.emplace_back(static_cast<std::uint32_t>(rowid), counts[rowid]);
            }
        }
        kept.bytes = kept.notes.size() * pairBytes;
    } else {
        kept.counts = std::move(counts);
        kept.bytes = kept.counts.size() * sizeof(std::uint16_t);
    }
    while (!frequencyAges_.empty() && frequencyBytes_ + kept.bytes > rememberedFrequencyBytes) {
        const auto oldest = frequencies_.find(frequencyAges_.front());
        frequencyBytes_ -= oldest->second.bytes;
        frequencies_.erase(oldest);
        frequencyAges_.pop_front();
    }
    frequencyAges_.push_back(key);
    frequencyBytes_ += kept.bytes;
    kept.age = std::prev(frequencyAges_.end());
    return &(frequencies_[key] = std::move(kept));
}

void KnowledgeRanking::countFrequencies(const std::vector<std::string>& phrases)
{
    // The prefix table's first: they cost a read each.
    std::vector<std::string> pending;
    std::vector<std::string> pendingKeys;
    for (const auto& phrase : phrases) {
        auto key = termKey(phrase);
        if (frequencies_.contains(key) ||
            std::find(pendingKeys.begin(), pendingKeys.end(), key) != pendingKeys.end()) {
            continue;
        }
        const auto prefix = shortPrefix(phrase);
        if (auto counted = prefix ? NotePrefixes::counts(db_, *prefix, noteLengths_.size()) : std::nullopt) {
            const auto notes = std::count_if(counted->begin(), counted->end(),
                                             [](std::uint16_t count) { return count > 0; });
            keepFrequencies(key, std::move(*counted), notes);
        } else if (auto read = readFromSegments(phrase)) {
            keepFrequencies(key, std::move(read->counts), read->notes);
        } else {
            pending.push_back(phrase);
            pendingKeys.push_back(std::move(key));
        }
    }
    // What all of them hold at once must fit what is kept.
    if (pending.size() < 2 ||
        pending.size() * noteLengths_.size() * sizeof(std::uint16_t) > rememberedFrequencyBytes) {
        return;
    }
    if (!helpers_ && !helpersFile_.empty() && PhraseCounters::helperCount() > 0) {
        helpers_ = std::make_unique<PhraseCounters>(helpersFile_.c_str(), PhraseCounters::helperCount());
    }
    if (!helpers_ || !*helpers_) {
        return;
    }
    if (!frequencyStatement_) {
        frequencyStatement_ = std::make_unique<SqliteStatement>(db_, PhraseCounters::instancesSql());
    }
    auto results = helpers_->count(pending, noteLengths_.size(), *frequencyStatement_);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        // A phrase that failed is counted again alone, as before.
        if (results[i]) {
            keepFrequencies(pendingKeys[i], std::move(results[i]->counts), results[i]->notes);
        }
    }
}

std::optional<PhraseCounters::Counted> KnowledgeRanking::readFromSegments(const std::string& phrase)
{
    const auto token = queryToken(phrase);
    if (!token || !segments_) {
        return std::nullopt;
    }
    return segments_->count(*token, noteLengths_.size());
}

std::optional<std::string> KnowledgeRanking::queryToken(const std::string& phrase) const
{
    // The search's phrases are one quoted word each, a prefix: "word"*.
    return tokenizer_ && *tokenizer_ ? tokenizer_->prefixToken(phrase) : std::nullopt;
}

std::optional<std::string> KnowledgeRanking::shortPrefix(const std::string& phrase) const
{
    if (!prefixTable_) {
        return std::nullopt;
    }
    auto token = queryToken(phrase);
    return token && NotePrefixes::isCounted(*token) ? token : std::nullopt;
}

std::string KnowledgeRanking::termKey(const std::string& phrase) const
{
    // No phrase begins with '*': the two kinds of key never meet.
    const auto token = queryToken(phrase);
    return token ? "*" + *token : phrase;
}

std::optional<std::vector<std::int64_t>> KnowledgeRanking::bestNotes(const std::vector<std::string>& phrases,
                                                                     const std::vector<std::int64_t>& counts,
                                                                     std::size_t limit)
{
    if (db_ == nullptr || phrases.empty() || counts.size() != phrases.size() || limit == 0) {
        return std::nullopt;
    }
    prepare();
    // Every phrase's counts are held at once.
    if ((phrases.size() + 1) * noteLengths_.size() * sizeof(std::uint16_t) > rememberedFrequencyBytes) {
        return std::nullopt;
    }
    countFrequencies(phrases);
    std::vector<const KeptFrequencies*> frequencies;
    for (const auto& phrase : phrases) {
        frequencies.push_back(noteFrequencies(phrase));
        if (frequencies.back() == nullptr) {
            return std::nullopt;
        }
    }
    if (totals_.rows <= 0 || totals_.tokens <= 0) {
        return std::nullopt;
    }
    // As the ranking function takes them for the statement.
    const double averageLength = static_cast<double>(totals_.tokens) / static_cast<double>(totals_.rows);
    std::vector<double> weights;
    for (const auto count : counts) {
        weights.push_back(bm25::inverseFrequency(totals_.rows, count));
    }
    // The best `limit` + 1 ranks (lower first, as ORDER BY rank takes them):
    // the one past the last tells whether the last is ahead of it.
    struct Ranked {
        double rank;
        std::int64_t rowid;
    };
    std::vector<Ranked> best;
    // A phrase's count in the notes asked for, in rising rowid order.
    struct Reader {
        const KeptFrequencies* kept;
        std::size_t next = 0;
        std::uint16_t count(std::size_t rowid)
        {
            if (kept->notes.empty()) {
                return rowid < kept->counts.size() ? kept->counts[rowid] : 0;
            }
            while (next < kept->notes.size() && kept->notes[next].first < rowid) {
                ++next;
            }
            return next < kept->notes.size() && kept->notes[next].first == rowid ? kept->notes[next].second
                                                                                 : 0;
        }
    };
    std::vector<Reader> readers;
    for (const auto* kept : frequencies) {
        readers.push_back({kept});
    }
    // A note must hold every phrase: the notes of the rarest are the ones
    // asked for, and the rarer phrases are asked first.
    std::vector<std::size_t> order(phrases.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t left, std::size_t right) { return counts[left] < counts[right]; });
    const KeptFrequencies& rarest = *frequencies[order.front()];
    const std::size_t candidates = rarest.notes.empty() ? noteLengths_.size() : rarest.notes.size();
    std::vector<std::uint16_t> found(phrases.size());
    for (std::size_t candidate = 0; candidate < candidates; ++candidate) {
        const std::size_t rowid = rarest.notes.empty() ? candidate : rarest.notes[candidate].first;
        bool all = rowid < noteLengths_.size();
        for (std::size_t i = 0; all && i < order.size(); ++i) {
            found[order[i]] = readers[order[i]].count(rowid);
            all = found[order[i]] != 0;
        }
        if (!all) {
            continue;
        }
        if (noteLengths_[rowid] < 0) {
            return std::nullopt;
        }
        const auto length = static_cast<double>(noteLengths_[rowid]);
        double score = 0.0;
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            score += bm25::phraseScore(weights[i], static_cast<double>(found[i]), length, averageLength);
        }
        const Ranked ranked{-1.0 * score, static_cast<std::int64_t>(rowid)};
        if (best.size() == limit + 1 && !(ranked.rank < best.back().rank)) {
            continue;
        }
        const auto at = std::upper_bound(best.begin(), best.end(), ranked.rank,
                                         [](double rank, const Ranked& other) { return rank < other.rank; });
        best.insert(at, ranked);
        if (best.size() > limit + 1) {
            best.pop_back();
        }
    }
    // The statement's order among equal ranks is its sorter's: leave those to it.
    for (std::size_t i = 1; i < best.size(); ++i) {
        if (best[i].rank == best[i - 1].rank) {
            return std::nullopt;
        }
    }
    std::vector<std::int64_t> rowids;
    for (std::size_t i = 0; i < std::min(limit, best.size()); ++i) {
        rowids.push_back(best[i].rowid);
    }
    return rowids;
}

bool KnowledgeRanking::knownToMatchNothing(const std::vector<std::string>& phrases)
{
    if (db_ == nullptr) {
        return false;
    }
    forgetIfChanged();
    const auto all = sorted(phrases);
    return std::any_of(noMatch_.begin(), noMatch_.end(), [&all](const std::vector<std::string>& found) {
        return std::includes(all.begin(), all.end(), found.begin(), found.end());
    });
}

void KnowledgeRanking::rememberNoMatch(const std::vector<std::string>& phrases)
{
    if (db_ == nullptr) {
        return;
    }
    forgetIfChanged();
    if (noMatch_.size() == rememberedNoMatch) {
        noMatch_.pop_front();
    }
    noMatch_.push_back(sorted(phrases));
}

}  // namespace qm
