#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace qm {

// How many of each note's tokens begin with each two- and three-letter
// prefix, in the table knowledge_prefixes beside the full-text index: what a
// search needs of the short words people type most ("of", "the", "and"),
// each of which stands as a prefix for many indexed words.
//
// FTS5's own prefix indexes (prefix='2 3') would answer the same, but they
// hold every token's place under each of its prefixes, twice over the index
// itself, and a rebuild spent more on them than on the words. A search needs
// only each note's count, and these are counted on the rebuild's tokenizing
// threads and written after the notes: a row for each prefix of many notes (a
// note written directly adds one).
//
// A prefix's rows each hold runs of (rowid, count) pairs, rowids rising
// within a run, as varints: the rowid's distance from the run's previous one
// (from 0 for the first), then the count. A distance of 0 alone ends a run.
class NotePrefixes {
public:
    // A prefix of up to 16 bytes (a counted one is at most 12) as two words:
    // its bytes in order from the low end, its length in the last byte.
    // Compared and hashed in a few instructions, where the bytes cost a call
    // of memcmp and a loop for each of a note's prefixes.
    struct Key {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        bool operator==(const Key&) const = default;

        static Key of(std::string_view prefix)
        {
            Key key;
            const auto size = prefix.size() < 16 ? prefix.size() : 15;
            for (std::size_t i = 0; i < size; ++i) {
                const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(prefix[i]));
                (i < 8 ? key.low : key.high) |= byte << (8 * (i % 8));
            }
            key.high |= static_cast<std::uint64_t>(prefix.size() & 0xff) << 56;
            return key;
        }
        // Mixed so that its low bits (a table of a power of two reads those)
        // depend on every byte.
        std::uint64_t hash() const
        {
            std::uint64_t hashed = (low ^ (high * 0x9e3779b97f4a7c15ULL)) * 0xd6e8feb86659fd93ULL;
            hashed ^= hashed >> 32;
            hashed *= 0xd6e8feb86659fd93ULL;
            return hashed ^ (hashed >> 32);
        }
    };

    // The hash every table of counts here files a prefix under.
    static std::uint64_t hash(std::string_view prefix)
    {
        if (prefix.size() < 16) {
            return Key::of(prefix).hash();
        }
        std::uint64_t hashed = 0xcbf29ce484222325ULL;
        for (const char c : prefix) {
            hashed = (hashed ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        }
        return Key{hashed, 0}.hash();
    }

    // The lengths counted, in characters, as FTS5 counts a prefix's length.
    static constexpr int shortest = 2;
    static constexpr int longest = 3;
    // A prefix of fewer notes is left to FTS5, which merges the few words
    // beginning with it quickly: the rare ones (most of them, in text
    // without spaces) would cost a rebuild a row each.
    static constexpr std::int64_t keptFromNotes = 64;

    // Makes the table; false when it could not be made.
    static bool createTable(sqlite3* db);
    // Whether `db` has the table: an index written before it has none.
    static bool exists(sqlite3* db);
    // Whether the table holds the counts of `prefix` (a token's first
    // characters): whether it is from `shortest` to `longest` characters long.
    static bool isCounted(std::string_view prefix);

    // One note's counts, in no particular order.
    using NoteCounts = std::vector<std::pair<std::string_view, std::uint32_t>>;

    // Counts the prefixes of a note's tokens, handed one at a time; the
    // tokens' bytes must outlive the counts.
    class Counter {
    public:
        void add(std::string_view token);
        // The counts so far, and starts over.
        NoteCounts take();
        // The same into `counts`, whose room is kept from note to note.
        void take(NoteCounts& counts);

    private:
        void count(std::string_view token, const Key& key);
        void grow();

        struct Slot {
            Key key;
            const char* prefix = nullptr;
            std::uint32_t count = 0;  // 0: free
        };
        // Open addressing, its size a power of two, kept from note to note:
        // counting a note allocates nothing once the table has grown to the
        // most prefixes a note brings. A table of nodes freed and allocated
        // them again for every note, which cost a rebuild more than the
        // counting itself.
        std::vector<Slot> slots_;
        // The slots in use, to empty them after each note.
        std::vector<std::uint32_t> used_;
    };

    // The lists of many notes, added in rising rowid order, until written.
    class Lists {
    public:
        // Past `heldPrefixes` prefixes the rarest so far are let go for good:
        // text without spaces (CJK) gives a prefix of its own to nearly every
        // run of letters, and a vault's worth of them held most of a
        // rebuild's memory.
        explicit Lists(std::size_t heldPrefixes = 65536) : heldPrefixes_(heldPrefixes) {}

        void add(std::int64_t rowid, const NoteCounts& counts);
        // The bytes of the runs held, not yet written.
        std::size_t bytes() const { return bytes_; }

        // A prefix's run taken out of its list, its rowids from 0.
        struct Run {
            std::string prefix;
            std::string bytes;
        };
        using Runs = std::vector<Run>;
        // Takes out the runs held, in the table's order, the long ones (of
        // the common prefixes: most of the bytes) or, when the short ones
        // alone are most of what is held, all; each prefix's count of notes
        // stays, so that write() still leaves out the prefixes of few notes
        // and of notes let go. A rebuild's worth of runs held to the end was
        // most of its memory.
        Runs spill();
        // Writes each run as a row of one part past every part so far, on
        // the writer's connection between its notes; false when one could
        // not be written.
        static bool writeRuns(sqlite3* db, const Runs& runs);

        enum class Rows {
            // The rows of a new table: the prefixes of at least
            // `keptFromNotes` notes.
            fresh,
            // Rows for the prefixes the table holds.
            added,
        };
        // Writes one row per prefix after its rows so far, each holding every
        // list's run of that prefix, but none for a prefix one of the lists
        // let go; false when a row could not be written. The lists are then
        // empty. For a new table the rows spilled before are taken out again
        // where the prefix turned out to be of few notes or let go.
        static bool write(sqlite3* db, std::vector<Lists>& lists, Rows rows);

    private:
        struct List {
            std::string bytes;
            std::int64_t lastRowid = 0;
            std::int64_t notes = 0;
        };
        struct Entry {
            std::string prefix;
            std::uint64_t hash = 0;
            List list;
        };
        // An entry's place in the table and its hash's high half, to pass
        // over most other entries without reading them.
        struct Slot {
            std::uint32_t entry = 0;  // its index plus one; 0: free
            std::uint32_t hash = 0;
        };
        // The prefix's entry; null when there is none.
        const Entry* find(std::string_view prefix, std::uint64_t hash) const;
        // The same, and the slot it is in, or the free one it would take.
        Entry* findIn(std::string_view prefix, std::uint64_t hash, std::size_t& at);
        // Fills the table again from entries_, with room for `wanted` entries.
        void reindex(std::size_t wanted);
        // Lets go of the prefixes of the fewest notes.
        void thin();
        bool dropped(std::uint64_t hash) const;
        // Deletes the rows of parts before `part` whose prefix is of fewer
        // than `keptFromNotes` notes in all the lists, or let go by one.
        static bool pruneSpilled(sqlite3* db, const std::vector<Lists>& lists, std::int64_t part);

        std::size_t heldPrefixes_;
        // The lists, found by open addressing (its size a power of two, at
        // most half full) rather than through a map of nodes: a lookup for
        // every prefix of every note, over tens of thousands of them, was
        // most of what counting the prefixes cost a rebuild. In blocks: a
        // vector of them grown by doubling held both copies at once.
        std::deque<Entry> entries_;
        std::vector<Slot> slots_;
        std::size_t bytes_ = 0;
        // The hashes of the prefixes let go, their low 32 bits, sorted: a
        // prefix whose hash is here is never written (another sharing it
        // then neither, which costs only speed). Text without spaces lets go
        // of millions at 100,000 notes: the whole hashes took tens of MiB.
        std::vector<std::uint32_t> dropped_;
        // A note's prefixes' hashes and entries while add() files them,
        // kept from note to note.
        std::vector<std::uint64_t> hashes_;
        std::vector<Entry*> found_;
    };

    // Each note's count of tokens beginning with `prefix`, by rowid, for rowids
    // below `notes`; absent when the table cannot tell (no table, no row for
    // the prefix, a rowid past `notes`, a count past the type's range, a
    // damaged row).
    static std::optional<std::vector<std::uint16_t>> counts(sqlite3* db, const std::string& prefix,
                                                            std::size_t notes);
};

}  // namespace qm
