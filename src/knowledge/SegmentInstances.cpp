#include "knowledge/SegmentInstances.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/SqliteStatement.h"
#include "knowledge/Fts5Api.h"

namespace qm {

namespace {

// The record of FTS5's structure: its levels and their segments.
constexpr std::int64_t structureId = 10;
// The marker of the structure's second form, right after its cookie.
constexpr unsigned char structureV2[] = {0xff, 0x00, 0x00, 0x01};
// Where a segment's leaf pages are numbered in knowledge_fts_data: the
// segment's id above the bits of the page number, height and doclist-index flag.
constexpr int segmentIdShift = 37;
// The main index's words start with this byte; prefix indexes' with others.
constexpr char mainIndex = '0';

struct Segment {
    std::uint64_t id = 0;
    std::uint64_t firstPage = 0;
    std::uint64_t lastPage = 0;
};

std::int64_t pageId(std::uint64_t segment, std::uint64_t page)
{
    return static_cast<std::int64_t>((segment << segmentIdShift) + page);
}

// The segments of the structure record, or absent when it holds what this
// reader does not know (tombstones, a damaged record).
std::optional<std::vector<Segment>> segmentsOf(const unsigned char* at, const unsigned char* end)
{
    if (end - at < 4) {
        return std::nullopt;
    }
    at += 4;  // the configuration cookie
    bool second = false;
    if (end - at >= 4 && std::memcmp(at, structureV2, sizeof structureV2) == 0) {
        at += 4;
        second = true;
    }
    std::uint64_t levels = 0;
    std::uint64_t ignored = 0;
    // The levels, the segments in all and the write counter (and in the
    // second form the origin counter).
    if (!readFts5Varint(at, end, levels) || !readFts5Varint(at, end, ignored) ||
        !readFts5Varint(at, end, ignored) || (second && !readFts5Varint(at, end, ignored))) {
        return std::nullopt;
    }
    std::vector<Segment> segments;
    for (std::uint64_t level = 0; level < levels; ++level) {
        std::uint64_t count = 0;
        if (!readFts5Varint(at, end, ignored) || !readFts5Varint(at, end, count)) {
            return std::nullopt;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            Segment segment;
            if (!readFts5Varint(at, end, segment.id) || !readFts5Varint(at, end, segment.firstPage) ||
                !readFts5Varint(at, end, segment.lastPage)) {
                return std::nullopt;
            }
            if (second) {
                std::uint64_t tombstonePages = 0;
                if (!readFts5Varint(at, end, ignored) || !readFts5Varint(at, end, ignored) ||
                    !readFts5Varint(at, end, tombstonePages) || !readFts5Varint(at, end, ignored) ||
                    !readFts5Varint(at, end, ignored) || tombstonePages != 0) {
                    return std::nullopt;
                }
            }
            if (segment.id == 0 || segment.id >= (1u << 16) || segment.lastPage >= (1ull << 31)) {
                return std::nullopt;
            }
            if (segment.firstPage != 0 && segment.firstPage <= segment.lastPage) {
                segments.push_back(segment);
            }
        }
    }
    return segments;
}

// Reads one segment's leaf pages, from the one where the prefix's words
// begin, adding up each note's instances of those words. A leaf page is a
// four-byte header (the offset of its first rowid outside a word's first
// one, the offset of its word index), then the lists, then the word index:
// a varint offset of each word on the page, each after the first as a
// distance from the one before. A word is its length (the first on a page)
// or the bytes it shares with the word before and the length of the rest,
// then its bytes; its list follows: rowids, the first of the word and the
// first of a page whole and the others as distances, each with its
// position list's size in bytes (doubled, plus one for a deletion) and the
// positions, which run on into the next page where the page is full.
class LeafReader {
public:
    LeafReader(std::string_view key, PhraseCounters::Counted& counted) : key_(key), counted_(counted) {}

    // False when the page holds what this reader cannot take.
    bool page(const unsigned char* page, std::size_t size);
    // Whether the words after the prefix's have begun: no page after matters.
    bool finished() const { return finished_; }
    // Whether the last page read ended where a list may end.
    bool atListEnd() const { return expect_ == Expect::rowid; }

private:
    enum class Expect { rowid, header, positions };
    // Reads the list bytes of the current word in [at, end).
    bool list(const unsigned char* at, const unsigned char* end, const unsigned char* page,
              std::size_t firstRowid, bool beforeWords);
    bool addNote();

    std::string_view key_;
    PhraseCounters::Counted& counted_;
    std::string word_;
    bool matching_ = false;
    bool finished_ = false;
    Expect expect_ = Expect::rowid;
    bool wholeRowid_ = true;
    std::int64_t rowid_ = 0;
    std::uint64_t remaining_ = 0;
    bool columnNext_ = false;
    std::uint64_t instances_ = 0;
};

// Most of a list's numbers (positions, rowid distances) take one byte: read
// those here rather than by a call each.
inline bool readVarint(const unsigned char*& at, const unsigned char* end, std::uint64_t& value)
{
    if (at < end && *at < 0x80) {
        value = *at++;
        return true;
    }
    return readFts5Varint(at, end, value);
}

std::uint16_t readU16(const unsigned char* at)
{
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

bool LeafReader::page(const unsigned char* page, std::size_t size)
{
    if (size < 4) {
        return false;
    }
    const std::size_t firstRowid = readU16(page);
    const std::size_t wordIndex = readU16(page + 2);
    if (wordIndex < 4 || wordIndex > size) {
        return false;
    }
    std::vector<std::size_t> words;
    const unsigned char* at = page + wordIndex;
    std::size_t offset = 0;
    while (at < page + size) {
        std::uint64_t step = 0;
        if (!readFts5Varint(at, page + size, step)) {
            return false;
        }
        offset += step;
        if (offset < 4 || offset >= wordIndex || (!words.empty() && step == 0)) {
            return false;
        }
        words.push_back(offset);
    }
    const std::size_t firstWord = words.empty() ? wordIndex : words.front();
    // What runs on from the page before belongs to the word before.
    if (matching_ && !list(page + 4, page + firstWord, page, firstRowid, true)) {
        return false;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (expect_ != Expect::rowid) {
            return false;
        }
        at = page + words[i];
        const unsigned char* const end = page + (i + 1 < words.size() ? words[i + 1] : wordIndex);
        std::uint64_t shared = 0;
        std::uint64_t rest = 0;
        if (i > 0 && !readFts5Varint(at, end, shared)) {
            return false;
        }
        if (!readFts5Varint(at, end, rest) || shared > word_.size() ||
            rest > static_cast<std::uint64_t>(end - at)) {
            return false;
        }
        word_.resize(shared);
        word_.append(reinterpret_cast<const char*>(at), rest);
        at += rest;
        matching_ = word_.starts_with(key_);
        if (!matching_ && word_ > key_) {
            finished_ = true;
            return true;
        }
        wholeRowid_ = true;
        if (matching_ && !list(at, end, page, firstRowid, false)) {
            return false;
        }
    }
    return true;
}

bool LeafReader::list(const unsigned char* at, const unsigned char* end, const unsigned char* page,
                      std::size_t firstRowid, bool beforeWords)
{
    while (at < end) {
        if (expect_ == Expect::positions) {
            // A note's positions in one run: only how many there are matters.
            const unsigned char* const stop =
                at + std::min<std::uint64_t>(remaining_, static_cast<std::uint64_t>(end - at));
            const unsigned char* const from = at;
            while (at < stop) {
                std::uint64_t value = 0;
                if (!readVarint(at, end, value) || at > stop) {
                    return false;
                }
                if (columnNext_) {
                    columnNext_ = false;
                } else if (value == 1) {
                    columnNext_ = true;
                } else {
                    ++instances_;
                }
            }
            remaining_ -= static_cast<std::uint64_t>(at - from);
            if (remaining_ == 0) {
                if (columnNext_ || !addNote()) {
                    return false;
                }
                expect_ = Expect::rowid;
            }
            continue;
        }
        const auto offset = static_cast<std::size_t>(at - page);
        std::uint64_t value = 0;
        if (!readVarint(at, end, value)) {
            return false;
        }
        switch (expect_) {
        case Expect::rowid:
            // A page's first rowid is whole, and the header says where it is.
            if (beforeWords) {
                if (offset != firstRowid) {
                    return false;
                }
                wholeRowid_ = true;
                beforeWords = false;
            }
            if (wholeRowid_) {
                rowid_ = static_cast<std::int64_t>(value);
                wholeRowid_ = false;
            } else if (value == 0) {
                return false;
            } else {
                rowid_ += static_cast<std::int64_t>(value);
            }
            expect_ = Expect::header;
            break;
        case Expect::header:
            // A deleted note's entry: FTS5 would have to weigh it against the others.
            if ((value & 1u) != 0 || value == 0) {
                return false;
            }
            remaining_ = value / 2;
            instances_ = 0;
            columnNext_ = false;
            expect_ = Expect::positions;
            break;
        case Expect::positions:  // read above, a run at a time
            break;
        }
    }
    return true;
}

bool LeafReader::addNote()
{
    if (rowid_ < 0 || static_cast<std::uint64_t>(rowid_) >= counted_.counts.size() || instances_ == 0) {
        return false;
    }
    auto& count = counted_.counts[static_cast<std::size_t>(rowid_)];
    const auto sum = static_cast<std::uint64_t>(count) + instances_;
    if (sum > std::numeric_limits<std::uint16_t>::max()) {
        return false;
    }
    if (count == 0) {
        ++counted_.notes;
    }
    count = static_cast<std::uint16_t>(sum);
    return true;
}

}  // namespace

struct SegmentInstances::Statements {
    explicit Statements(sqlite3* db)
        : structure(db, "SELECT block FROM knowledge_fts_data WHERE id = ?;"),
          firstPage(db, "SELECT pgno FROM knowledge_fts_idx WHERE segid = ? AND term <= ? "
                        "ORDER BY term DESC LIMIT 1;"),
          pages(db, "SELECT id, block FROM knowledge_fts_data WHERE id >= ? AND id <= ? ORDER BY id;")
    {
    }
    SqliteStatement structure;
    SqliteStatement firstPage;
    SqliteStatement pages;
};

SegmentInstances::SegmentInstances(sqlite3* db) : db_(db) {}

SegmentInstances::~SegmentInstances() = default;

std::optional<PhraseCounters::Counted> SegmentInstances::count(std::string_view prefix, std::size_t notes)
{
    // Prepared at the first count: a connection may be given before its
    // tables are made.
    if (!statements_) {
        statements_ = std::make_unique<Statements>(db_);
    }
    auto& statements = *statements_;
    if (!statements.structure || !statements.firstPage || !statements.pages) {
        statements_.reset();
        return std::nullopt;
    }
    if (prefix.empty()) {
        return std::nullopt;
    }
    std::optional<std::vector<Segment>> segments;
    statements.structure.bindInt(1, structureId);
    if (statements.structure.step() == SqliteStatement::Step::row) {
        const auto* at =
            static_cast<const unsigned char*>(sqlite3_column_blob(statements.structure.handle(), 0));
        const auto size = sqlite3_column_bytes(statements.structure.handle(), 0);
        if (at != nullptr) {
            segments = segmentsOf(at, at + size);
        }
    }
    statements.structure.reset();
    if (!segments) {
        return std::nullopt;
    }
    std::string key(1, mainIndex);
    key.append(prefix);
    PhraseCounters::Counted counted;
    counted.counts.assign(notes, 0);
    for (const auto& segment : *segments) {
        // The last page whose first word is not after the prefix.
        auto& first = statements.firstPage;
        first.bindInt(1, static_cast<std::int64_t>(segment.id));
        first.bindBlob(2, key);
        std::uint64_t start = segment.firstPage;
        const auto found = first.step();
        if (found == SqliteStatement::Step::row) {
            start = std::max(start, static_cast<std::uint64_t>(first.columnInt(0)) >> 1);
        }
        const bool looked = found != SqliteStatement::Step::error;
        first.reset();
        if (!looked || start > segment.lastPage) {
            return std::nullopt;
        }
        LeafReader reader(key, counted);
        auto& pages = statements.pages;
        pages.bindInt(1, pageId(segment.id, start));
        pages.bindInt(2, pageId(segment.id, segment.lastPage));
        auto expected = pageId(segment.id, start);
        bool read = true;
        auto step = SqliteStatement::Step::row;
        while (read && !reader.finished() && (step = pages.step()) == SqliteStatement::Step::row) {
            const auto* block = static_cast<const unsigned char*>(sqlite3_column_blob(pages.handle(), 1));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(pages.handle(), 1));
            read = pages.columnInt(0) == expected++ && block != nullptr && reader.page(block, size);
        }
        read = read && (reader.finished() || (step == SqliteStatement::Step::done && reader.atListEnd()));
        pages.reset();
        if (!read) {
            return std::nullopt;
        }
    }
    return counted;
}

}  // namespace qm
