#include <map>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <gmock/gmock.h>

#include "knowledge/NotePrefixes.h"

namespace qm::test {
namespace {

// Lists that hold few prefixes let go of the rare ones as they go, each list
// of its own; the table must still hold, for every prefix it has a row for,
// every note's count, and the prefixes of many notes. Also when the lists'
// runs are spilled into the table every so many notes (0: never), as a
// rebuild does to bound its memory: a prefix whose rows were spilled and
// that turned out rare, or that a list let go later, must lose them.
class NotePrefixesTest : public testing::TestWithParam<int> {};

TEST_P(NotePrefixesTest, ListsThatLetRarePrefixesGoWriteOnlyWholeCounts)
{
    const int spillEvery = GetParam();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_TRUE(NotePrefixes::createTable(db));
    // Three lists, as three tokenizing threads, the notes dealt in turn.
    std::vector<NotePrefixes::Lists> lists;
    for (int i = 0; i < 3; ++i) {
        lists.emplace_back(16);
    }
    std::map<std::string, std::map<std::int64_t, std::uint16_t>> truth;
    std::vector<std::string> rare;
    const int notes = 600;
    for (std::int64_t rowid = 1; rowid <= notes; ++rowid) {
        std::map<std::string, std::uint32_t> counts;
        // Common prefixes, in every note or every other one.
        counts["th"] = 1 + static_cast<std::uint32_t>(rowid % 5);
        counts["the"] = 1 + static_cast<std::uint32_t>(rowid % 3);
        // One that the first list meets too seldom to keep, and the others
        // in every note: its row would miss the first list's notes.
        if (rowid % 3 != 0 || rowid % 30 == 0) {
            counts["da"] = 2;
        }
        // A prefix in a third of the notes that appears only late.
        if (rowid > notes / 2 && rowid % 3 == 0) {
            counts["la"] = 1;
        }
        // And a few of its own, as runs of CJK text give.
        for (int r = 0; r < 6; ++r) {
            counts["r" + std::to_string(rowid) + "-" + std::to_string(r)] = 1;
        }
        NotePrefixes::NoteCounts noteCounts;
        for (const auto& [prefix, count] : counts) {
            noteCounts.emplace_back(prefix, count);
            truth[prefix][rowid] = static_cast<std::uint16_t>(count);
        }
        auto& list = lists[static_cast<std::size_t>(rowid % 3)];
        list.add(rowid, noteCounts);
        if (spillEvery != 0 && rowid % spillEvery == 0) {
            ASSERT_TRUE(NotePrefixes::Lists::writeRuns(db, list.spill()));
        }
    }
    ASSERT_TRUE(NotePrefixes::Lists::write(db, lists, NotePrefixes::Lists::Rows::fresh));

    std::size_t rows = 0;
    for (const auto& [prefix, perNote] : truth) {
        const auto counted = NotePrefixes::counts(db, prefix, notes + 1);
        if (!counted) {
            continue;
        }
        ++rows;
        std::map<std::int64_t, std::uint16_t> found;
        for (std::size_t rowid = 0; rowid < counted->size(); ++rowid) {
            if ((*counted)[rowid] != 0) {
                found[static_cast<std::int64_t>(rowid)] = (*counted)[rowid];
            }
        }
        EXPECT_EQ(found, perNote) << prefix;
    }
    for (const char* common : {"th", "the"}) {
        EXPECT_TRUE(NotePrefixes::counts(db, common, notes + 1)) << common;
    }
    EXPECT_GE(rows, 2u);
    // A prefix of one note never keeps a row, spilled or not.
    EXPECT_FALSE(NotePrefixes::counts(db, "r7-0", notes + 1));
    sqlite3_close(db);
}

INSTANTIATE_TEST_SUITE_P(SpilledEvery, NotePrefixesTest, testing::Values(0, 1, 7, 50, 200));

// The first `characters` characters of `token`, or nothing when it is shorter.
std::string leading(const std::string& token, int characters)
{
    std::size_t end = 0;
    for (int i = 0; i < characters; ++i) {
        if (end == token.size()) {
            return "";
        }
        ++end;
        while (end < token.size() && (static_cast<unsigned char>(token[end]) & 0xc0) == 0x80) {
            ++end;
        }
    }
    return token.substr(0, end);
}

// One counter counts note after note, each note's prefixes alone: a note of
// thousands of prefixes (more than the counter first makes room for), a note
// of repeats, short words and characters of several bytes, an empty one,
// and the large one again.
TEST(NotePrefixesCounterTest, CountsEachNotesPrefixesAlone)
{
    const std::vector<std::string> letters = {"a",  "b", "c", "d", "e", "f", "g", "h", "i", "j", "k",  "l",
                                              "m",  "n", "o", "p", "q", "r", "s", "t", "é", "ü", "日", "本",
                                              "語", "😀", "x", "y", "z", "0", "1", "2", "3", "4", "5",  "6"};
    std::vector<std::string> large;
    for (std::size_t i = 0; i < 3000; ++i) {
        large.push_back(letters[i % letters.size()] + letters[(i / letters.size()) % letters.size()] +
                        letters[(i / 7) % letters.size()] + "tail");
    }
    const std::vector<std::vector<std::string>> notes = {
        large,
        {"the", "the", "then", "a", "ab", "ab", "日本語", "日本", "é", "éte", "😀😀😀😀"},
        {},
        large,
    };
    NotePrefixes::Counter counter;
    for (std::size_t n = 0; n < notes.size(); ++n) {
        std::map<std::string, std::uint32_t> expected;
        for (const auto& token : notes[n]) {
            for (int length = NotePrefixes::shortest; length <= NotePrefixes::longest; ++length) {
                if (const auto prefix = leading(token, length); !prefix.empty()) {
                    ++expected[prefix];
                }
            }
            counter.add(token);
        }
        std::map<std::string, std::uint32_t> counted;
        for (const auto& [prefix, count] : counter.take()) {
            EXPECT_TRUE(counted.emplace(std::string(prefix), count).second) << "twice: " << prefix;
        }
        EXPECT_EQ(counted, expected) << "note " << n;
        if (n == 0) {
            EXPECT_GT(expected.size(), 2000u) << "too few to make the counter grow";
        }
    }
}

}  // namespace
}  // namespace qm::test
