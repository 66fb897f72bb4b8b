/*
 * Keeps, beside the full-text index, a table from short token prefixes to the notes holding tokens
 * that begin with them and how often, each list a run of SQLite varint pairs: rowid distance, then
 * count. Counter tallies one note's prefixes in an open-addressing table, and take() hands them
 * out as pairs still pointing into the note's tokens. Lists files those pairs note by note,
 * thinning out the rarest prefixes when it holds too many and spilling lists into rows; write()
 * merges what every Lists still holds into rows of one new part. counts() reads a prefix's rows
 * back as one count per rowid.
 */
#include "knowledge/NotePrefixes.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <numeric>

#include "base/SqliteStatement.h"
#include "knowledge/Fts5Api.h"

namespace qm {

namespace {

// The key lets one prefix have several rows, one for each part a writing added; counts() reads
// them all.
constexpr const char* prefixTableSql =
    "CREATE TABLE IF NOT EXISTS knowledge_prefixes (\n"
    "    prefix TEXT NOT NULL, part INTEGER NOT NULL, notes BLOB NOT NULL,\n"
    "    PRIMARY KEY (prefix, part)\n"
    ") WITHOUT ROWID;";

// The bytes of the first `characters` characters of `token`, as FTS5 measures
// a prefix; 0 when the token is shorter.
std::size_t prefixBytes(std::string_view token, int characters)
{
    std::size_t n = 0;
    for (int i = 0; i < characters; ++i) {
        if (n >= token.size()) {
            return 0;
        }
        // A byte of 0xc0 or more leads a multi-byte UTF-8 character, whose 10xxxxxx continuation
        // bytes are taken with it; "été" (c3 a9 74 c3 a9) gives 3 bytes for two characters and 5
        // for three.
        if (static_cast<unsigned char>(token[n++]) >= 0xc0) {
            if (n >= token.size()) {
                return 0;
            }
            while ((static_cast<unsigned char>(token[n]) & 0xc0) == 0x80) {
                ++n;
                if (n >= token.size()) {
                    // The token ending inside the last character wanted still gives its whole
                    // length; ending inside an earlier one gives 0.
                    if (i + 1 == characters) {
                        break;
                    }
                    return 0;
                }
            }
        }
    }
    return n;
}

void appendVarint(std::string& bytes, std::uint64_t value)
{
    // SQLite's variable-length integer, as FTS5 stores its own numbers.
    if (value < 0x80) {
        bytes.push_back(static_cast<char>(value));
        return;
    }
    unsigned char buffer[10];
    // Above 56 bits the ninth byte carries eight bits whole, so eight groups of seven make up the
    // other 56 and the length stops at nine.
    if (value > 0x00ffffffffffffffULL) {
        buffer[8] = static_cast<unsigned char>(value);
        value >>= 8;
        for (int i = 7; i >= 0; --i) {
            buffer[i] = static_cast<unsigned char>((value & 0x7f) | 0x80);
            value >>= 7;
        }
        bytes.append(reinterpret_cast<const char*>(buffer), 9);
        return;
    }
    // Seven bits per byte, high bit set on all but the last, most significant group first: 300
    // gives 0x82 0x2c.
    int n = 0;
    do {
        buffer[n++] = static_cast<unsigned char>((value & 0x7f) | 0x80);
        value >>= 7;
    } while (value != 0);
    // buffer[0] holds the lowest seven bits and is written last, so its cleared high bit ends the
    // number.
    buffer[0] &= 0x7f;
    for (int i = n - 1; i >= 0; --i) {
        bytes.push_back(static_cast<char>(buffer[i]));
    }
}

}  // namespace

bool NotePrefixes::createTable(sqlite3* db)
{
    return db != nullptr && sqlite3_exec(db, prefixTableSql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool NotePrefixes::exists(sqlite3* db)
{
    SqliteStatement statement(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = "
                                  "'knowledge_prefixes';");
    return statement.step() == SqliteStatement::Step::row;
}

bool NotePrefixes::isCounted(std::string_view prefix)
{
    // prefixBytes gives the whole size only when the prefix has exactly `length` characters, so a
    // prefix counts when its character count lies between shortest and longest.
    for (int length = shortest; length <= longest; ++length) {
        if (prefixBytes(prefix, length) == prefix.size()) {
            return true;
        }
    }
    return false;
}

void NotePrefixes::Counter::add(std::string_view token)
{
    // Nearly every token begins with three ASCII letters: its prefixes are
    // its first two and three bytes.
    if (token.size() >= 3) {
        const auto first = static_cast<unsigned char>(token[0]);
        const auto second = static_cast<unsigned char>(token[1]);
        const auto third = static_cast<unsigned char>(token[2]);
        if ((first | second | third) < 0x80) {
            // The bytes go into low from its least significant end and the byte length into the
            // top byte of high, which take() reads back to cut the prefix out of the token.
            Key key{first | static_cast<std::uint64_t>(second) << 8, std::uint64_t{2} << 56};
            count(token, key);
            key.low |= static_cast<std::uint64_t>(third) << 16;
            key.high = std::uint64_t{3} << 56;
            count(token, key);
            return;
        }
    }
    for (int length = shortest; length <= longest; ++length) {
        const auto bytes = prefixBytes(token, length);
        // A token too short for one length is too short for every longer one.
        if (bytes == 0) {
            return;
        }
        count(token, Key::of(token.substr(0, bytes)));
    }
}

// `token` begins with the prefix `key` holds.
void NotePrefixes::Counter::count(std::string_view token, const Key& key)
{
    // Growing at half full keeps probe chains short and an empty slot in reach; the first call
    // grows the empty table to 1024 slots, a power of two the mask relies on.
    if (used_.size() * 2 >= slots_.size()) {
        grow();
    }
    const auto mask = slots_.size() - 1;
    auto at = key.hash() & mask;
    // Linear probing: a count of zero marks an empty slot, so every used slot has counted at least
    // once.
    while (slots_[at].count != 0 && !(slots_[at].key == key)) {
        at = (at + 1) & mask;
    }
    Slot& slot = slots_[at];
    if (slot.count == 0) {
        slot.key = key;
        // Only the pointer is kept: the token's bytes must stay alive until take(), which rebuilds
        // the prefix from it and the length in key.high.
        slot.prefix = token.data();
        used_.push_back(static_cast<std::uint32_t>(at));
    }
    ++slot.count;
}

void NotePrefixes::Counter::grow()
{
    // The keys are already distinct, so each goes into the first empty slot without comparing, and
    // used_ is rewritten to the new positions.
    std::vector<Slot> old(std::max<std::size_t>(slots_.size() * 2, 1024));
    old.swap(slots_);
    const auto mask = slots_.size() - 1;
    for (auto& index : used_) {
        const Slot& slot = old[index];
        auto at = slot.key.hash() & mask;
        while (slots_[at].count != 0) {
            at = (at + 1) & mask;
        }
        slots_[at] = slot;
        index = static_cast<std::uint32_t>(at);
    }
}

NotePrefixes::NoteCounts NotePrefixes::Counter::take()
{
    NoteCounts counts;
    take(counts);
    return counts;
}

void NotePrefixes::Counter::take(NoteCounts& counts)
{
    counts.clear();
    counts.reserve(used_.size());
    for (const auto index : used_) {
        const Slot& slot = slots_[index];
        counts.emplace_back(std::string_view(slot.prefix, slot.key.high >> 56), slot.count);
        // Only the used slots are cleared, so emptying costs as much as the note had prefixes and
        // the table keeps its size for the next note.
        slots_[index] = {};
    }
    used_.clear();
}

const NotePrefixes::Lists::Entry* NotePrefixes::Lists::find(std::string_view prefix, std::uint64_t hash) const
{
    if (slots_.empty()) {
        return nullptr;
    }
    std::size_t at = 0;
    return const_cast<Lists*>(this)->findIn(prefix, hash, at);
}

void NotePrefixes::Lists::reindex(std::size_t wanted)
{
    // The table never shrinks and keeps at least 1024 slots, doubling until it is twice the wanted
    // count: 1024 slots for 700 wanted become 2048.
    std::size_t size = std::max<std::size_t>(slots_.size(), 1024);
    while (size < wanted * 2) {
        size *= 2;
    }
    slots_.assign(size, Slot{});
    const auto mask = size - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        auto at = entries_[i].hash & mask;
        while (slots_[at].entry != 0) {
            at = (at + 1) & mask;
        }
        // Slot entries are indexes plus one so that 0 means empty; the hash's upper half lets a
        // probe pass most other prefixes without reading entries_.
        slots_[at] = {static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(entries_[i].hash >> 32)};
    }
}

NotePrefixes::Lists::Entry* NotePrefixes::Lists::findIn(std::string_view prefix, std::uint64_t hash,
                                                        std::size_t& at)
{
    const auto mask = slots_.size() - 1;
    const auto high = static_cast<std::uint32_t>(hash >> 32);
    // On a miss, at is left on the empty slot that ended the probe, where add() puts a new entry.
    for (at = hash & mask; slots_[at].entry != 0; at = (at + 1) & mask) {
        if (slots_[at].hash == high) {
            Entry& entry = entries_[slots_[at].entry - 1];
            if (entry.hash == hash && entry.prefix == prefix) {
                return &entry;
            }
        }
    }
    return nullptr;
}

void NotePrefixes::Lists::add(std::int64_t rowid, const NoteCounts& counts)
{
    // Room for all of the note's prefixes at once: the table stays where it
    // is while they are filed.
    if ((entries_.size() + counts.size()) * 2 > slots_.size()) {
        reindex(entries_.size() + counts.size());
    }
    // Each prefix's slot, entry and list lie anywhere in some MiB: one after
    // the other, waiting for each, they were most of what filing a note cost.
    // The note's prefixes are filed in passes that ask for the memory the
    // next pass reads of all of them first.
    const auto mask = slots_.size() - 1;
    hashes_.resize(counts.size());
    found_.resize(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        hashes_[i] = hash(counts[i].first);
        __builtin_prefetch(&slots_[hashes_[i] & mask]);
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        std::size_t at = 0;
        found_[i] = findIn(counts[i].first, hashes_[i], at);
        if (found_[i] != nullptr) {
            const std::string& bytes = found_[i]->list.bytes;
            __builtin_prefetch(bytes.data() + bytes.size(), 1);
        }
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const auto& [prefix, count] = counts[i];
        Entry* entry = found_[i];
        if (entry == nullptr) {
            std::size_t at = 0;
            // Looked for again: one new to the table before it may have taken its slot.
            entry = findIn(prefix, hashes_[i], at);
            if (entry == nullptr) {
                // A prefix thinned away is not started again until write() clears dropped_;
                // dropped_ keeps only the hash's lower 32 bits, so another prefix sharing them is
                // passed over too.
                if (!dropped_.empty() && dropped(hashes_[i])) {
                    continue;
                }
                entries_.push_back({std::string(prefix), hashes_[i], List{}});
                slots_[at] = {static_cast<std::uint32_t>(entries_.size()),
                              static_cast<std::uint32_t>(hashes_[i] >> 32)};
                entry = &entries_.back();
            }
        }
        List& list = entry->list;
        const auto before = list.bytes.size();
        // Each note adds its rowid's distance from the list's last and its count: rowids 5 then 9
        // with counts 2 and 1 give 05 02 04 01, which needs rowids added in rising order.
        appendVarint(list.bytes, static_cast<std::uint64_t>(rowid - list.lastRowid));
        appendVarint(list.bytes, count);
        list.lastRowid = rowid;
        ++list.notes;
        bytes_ += list.bytes.size() - before;
    }
    if (entries_.size() > heldPrefixes_) {
        thin();
    }
}

void NotePrefixes::Lists::thin()
{
    // Half of them go: those of the fewest notes, which a prefix of many
    // notes has long left behind.
    std::vector<std::int64_t> notes;
    notes.reserve(entries_.size());
    for (const auto& entry : entries_) {
        notes.push_back(entry.list.notes);
    }
    // Everything at or below the median count goes, so ties can take more than half: counts 1, 1,
    // 2 and 5 keep only the 5.
    const auto middle = notes.begin() + static_cast<std::ptrdiff_t>(notes.size() / 2);
    std::nth_element(notes.begin(), middle, notes.end());
    const auto fewest = *middle;
    // Compacted in place: a second vector of them beside the first was a
    // rebuild's largest allocation at each thinning.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        if (entry.list.notes <= fewest) {
            dropped_.push_back(static_cast<std::uint32_t>(entry.hash));
            bytes_ -= entry.list.bytes.size();
        } else {
            // Never onto itself: a string moved onto itself is left empty.
            if (kept != i) {
                entries_[kept] = std::move(entry);
            }
            ++kept;
        }
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
    reindex(entries_.size());
    std::sort(dropped_.begin(), dropped_.end());
    dropped_.erase(std::unique(dropped_.begin(), dropped_.end()), dropped_.end());
}

NotePrefixes::Lists::Runs NotePrefixes::Lists::spill()
{
    // A run this long is of a prefix of some dozens of notes at least.
    constexpr std::size_t longRun = 64;
    std::size_t longBytes = 0;
    for (const auto& entry : entries_) {
        longBytes += entry.list.bytes.size() >= longRun ? entry.list.bytes.size() : 0;
    }
    // When lists of 64 bytes or more make up at least half of all bytes only they are spilled,
    // otherwise every non-empty list: with 1000 bytes held, 600 in long lists spills those alone,
    // 300 spills all.
    const std::size_t shortest = longBytes * 2 >= bytes_ ? longRun : 1;
    Runs runs;
    for (auto& [prefix, hashed, list] : entries_) {
        if (!list.bytes.empty() && list.bytes.size() >= shortest) {
            bytes_ -= list.bytes.size();
            // Moved out whole: the list starts again without its capacity.
            runs.push_back({prefix, std::move(list.bytes)});
            list.bytes = std::string();
            // A reset last rowid makes the next note's distance its full rowid, which starts a run
            // as counts() reads it; notes is kept, so thinning and pruning still see the prefix's
            // whole count.
            list.lastRowid = 0;
        }
    }
    // In the table's order: each row lands at the end of the pages before it.
    std::sort(runs.begin(), runs.end(),
              [](const Run& left, const Run& right) { return left.prefix < right.prefix; });
    return runs;
}

bool NotePrefixes::Lists::writeRuns(sqlite3* db, const Runs& runs)
{
    // The new part is one past the highest so far, 0 in an empty table, so each spill's rows
    // follow earlier ones under the same prefix.
    SqliteStatement last(db, "SELECT COALESCE(MAX(part) + 1, 0) FROM knowledge_prefixes;");
    if (last.step() != SqliteStatement::Step::row) {
        return false;
    }
    const auto part = last.columnInt(0);
    SqliteStatement insert(db, "INSERT INTO knowledge_prefixes (prefix, part, notes) VALUES (?, ?, ?);");
    bool written = static_cast<bool>(insert);
    for (auto run = runs.begin(); written && run != runs.end(); ++run) {
        insert.bindText(1, run->prefix);
        insert.bindInt(2, part);
        sqlite3_bind_blob64(insert.handle(), 3, run->bytes.data(), run->bytes.size(), SQLITE_STATIC);
        written = insert.run();
        insert.reset();
    }
    return written;
}

bool NotePrefixes::Lists::pruneSpilled(sqlite3* db, const std::vector<Lists>& lists, std::int64_t part)
{
    SqliteStatement spilled(db, "SELECT DISTINCT prefix FROM knowledge_prefixes WHERE part < ?;");
    SqliteStatement remove(db, "DELETE FROM knowledge_prefixes WHERE prefix = ?;");
    if (!spilled || !remove) {
        return false;
    }
    spilled.bindInt(1, part);
    // The prefixes are collected first and deleted only after the query has finished stepping.
    std::vector<std::string> gone;
    auto step = spilled.step();
    for (; step == SqliteStatement::Step::row; step = spilled.step()) {
        const auto prefix = spilled.columnText(0);
        const auto hashed = hash(prefix);
        std::int64_t notes = 0;
        bool kept = true;
        // A prefix's note count is summed over every Lists, since its notes may be spread among
        // them; being dropped in any one removes it.
        for (const auto& one : lists) {
            if (const Entry* found = one.find(prefix, hashed)) {
                notes += found->list.notes;
            }
            kept = kept && !one.dropped(hashed);
        }
        if (!kept || notes < keptFromNotes) {
            gone.push_back(prefix);
        }
    }
    if (step != SqliteStatement::Step::done) {
        return false;
    }
    bool removed = true;
    for (auto prefix = gone.begin(); removed && prefix != gone.end(); ++prefix) {
        remove.bindText(1, *prefix);
        removed = remove.run();
        remove.reset();
    }
    return removed;
}

bool NotePrefixes::Lists::dropped(std::uint64_t hash) const
{
    return std::binary_search(dropped_.begin(), dropped_.end(), static_cast<std::uint32_t>(hash));
}

bool NotePrefixes::Lists::write(sqlite3* db, std::vector<Lists>& lists, Rows rows)
{
    SqliteStatement held(db, "SELECT 1 FROM knowledge_prefixes WHERE prefix = ? LIMIT 1;");
    // Rows of one writing share their part, past every part so far.
    SqliteStatement last(db, "SELECT COALESCE(MAX(part) + 1, 0) FROM knowledge_prefixes;");
    if (last.step() != SqliteStatement::Step::row) {
        return false;
    }
    const auto part = last.columnInt(0);
    SqliteStatement insert(db, "INSERT INTO knowledge_prefixes (prefix, part, notes) VALUES (?, ?, ?);");
    // In the table's order: each row lands at the end of the pages before it.
    // Only a pointer to each, in one allocation: a rebuild's lists hold some
    // hundred thousand prefixes, and a list of them grown entry by entry was
    // the writer's largest allocation.
    std::vector<const Entry*> runs;
    runs.reserve(
        std::accumulate(lists.begin(), lists.end(), std::size_t{0},
                        [](std::size_t total, const Lists& one) { return total + one.entries_.size(); }));
    for (const auto& one : lists) {
        for (const auto& entry : one.entries_) {
            runs.push_back(&entry);
        }
    }
    std::sort(runs.begin(), runs.end(),
              [](const Entry* left, const Entry* right) { return left->prefix < right->prefix; });
    bool written = static_cast<bool>(insert);
    std::string notes;
    for (auto run = runs.begin(); written && run != runs.end();) {
        notes.clear();
        std::int64_t noteCount = 0;
        const std::string_view prefix = (*run)->prefix;
        const auto hashed = (*run)->hash;
        // Entries of one prefix from several Lists lie together after the sort and are merged into
        // one row.
        for (; run != runs.end() && (*run)->prefix == prefix; ++run) {
            const List& list = (*run)->list;
            // A zero distance between two runs tells counts() to count the next run's rowids from
            // 0 again, matching each run's own first distance.
            if (!notes.empty() && !list.bytes.empty()) {
                appendVarint(notes, 0);
            }
            notes += list.bytes;
            noteCount += list.notes;
        }
        // All its runs were spilled into the rows before.
        if (notes.empty() || (rows == Rows::fresh && noteCount < keptFromNotes)) {
            continue;
        }
        // A prefix dropped by any Lists lost the notes filed before its thinning, so it gets no
        // row.
        if (std::any_of(lists.begin(), lists.end(), [&](const Lists& one) { return one.dropped(hashed); })) {
            continue;
        }
        // Rows added to an existing table only extend prefixes it already holds a row for.
        if (rows == Rows::added) {
            held.bindText(1, prefix);
            const bool isHeld = held.step() == SqliteStatement::Step::row;
            held.reset();
            if (!isHeld) {
                continue;
            }
        }
        insert.bindText(1, prefix);
        insert.bindInt(2, part);
        // notes is left untouched until the row is inserted, as SQLITE_STATIC requires.
        sqlite3_bind_blob64(insert.handle(), 3, notes.data(), notes.size(), SQLITE_STATIC);
        written = insert.run();
        insert.reset();
    }
    if (written && rows == Rows::fresh) {
        written = pruneSpilled(db, lists, part);
    }
    for (auto& one : lists) {
        one.entries_.clear();
        one.slots_.clear();
        one.dropped_.clear();
        one.bytes_ = 0;
    }
    return written;
}

std::optional<std::vector<std::uint16_t>> NotePrefixes::counts(sqlite3* db, const std::string& prefix,
                                                               std::size_t notes)
{
    SqliteStatement rows(db, "SELECT notes FROM knowledge_prefixes WHERE prefix = ?;");
    if (!rows) {
        return std::nullopt;
    }
    rows.bindText(1, prefix);
    // One count per rowid below `notes`, 0 for notes without the prefix.
    std::vector<std::uint16_t> counts(notes, 0);
    bool found = false;
    auto step = rows.step();
    for (; step == SqliteStatement::Step::row; step = rows.step()) {
        found = true;
        // sqlite3_column_blob gives null for an empty blob, which the loop checks before reading.
        const auto* at = static_cast<const unsigned char*>(sqlite3_column_blob(rows.handle(), 0));
        const auto* end = at + sqlite3_column_bytes(rows.handle(), 0);
        std::uint64_t rowid = 0;
        while (at != nullptr && at < end) {
            std::uint64_t distance = 0;
            std::uint64_t count = 0;
            if (!readFts5Varint(at, end, distance)) {
                return std::nullopt;
            }
            // A zero distance separates runs joined by write() and restarts the rowid.
            if (distance == 0) {
                rowid = 0;
                continue;
            }
            if (!readFts5Varint(at, end, count)) {
                return std::nullopt;
            }
            rowid += distance;
            // A rowid out of range, a zero or oversized count, or a rowid seen twice across the
            // rows makes the whole result absent.
            if (rowid >= notes || count == 0 || count > std::numeric_limits<std::uint16_t>::max() ||
                counts[rowid] != 0) {
                return std::nullopt;
            }
            counts[rowid] = static_cast<std::uint16_t>(count);
        }
    }
    // A prefix without any row gives absent, not all zeros, as does a failed step.
    if (step != SqliteStatement::Step::done || !found) {
        return std::nullopt;
    }
    return counts;
}

}  // namespace qm
