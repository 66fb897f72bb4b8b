#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <gmock/gmock.h>

#include "base/SqliteStatement.h"
#include "knowledge/SegmentInstances.h"

namespace qm::test {
namespace {

using Counts = std::map<std::int64_t, std::uint16_t>;

struct Layout {
    const char* name;
    // FTS5's page size: a small one splits words, lists and position lists
    // across pages at every turn.
    int pageSize;
    // Notes per transaction (a segment each, none merged), or 0: all in one,
    // then merged into one as the rebuild does.
    int notesPerSegment;
};

void PrintTo(const Layout& layout, std::ostream* out)
{
    *out << layout.name;
}

void exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

// Each word's instances per note, as FTS5 itself lists them.
std::map<std::string, Counts> instancesByWord(sqlite3* db)
{
    exec(db, "CREATE VIRTUAL TABLE IF NOT EXISTS temp.words USING fts5vocab(main, knowledge_fts, instance);");
    std::map<std::string, Counts> found;
    SqliteStatement statement(db, "SELECT term, doc FROM temp.words;");
    while (statement.step() == SqliteStatement::Step::row) {
        ++found[statement.columnText(0)][statement.columnInt(1)];
    }
    return found;
}

// Every prefix of every word, whole characters each.
std::set<std::string> prefixesOf(const std::map<std::string, Counts>& words)
{
    std::set<std::string> prefixes;
    for (const auto& [word, counts] : words) {
        for (std::size_t at = 1; at <= word.size(); ++at) {
            if (at == word.size() || (static_cast<unsigned char>(word[at]) & 0xc0) != 0x80) {
                prefixes.insert(word.substr(0, at));
            }
        }
    }
    return prefixes;
}

class SegmentInstancesTest : public testing::TestWithParam<Layout> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        exec(db, "CREATE VIRTUAL TABLE knowledge_fts USING fts5(title, content, path, source, "
                 "tokenize='porter unicode61');");
        exec(db, "INSERT INTO knowledge_fts(knowledge_fts, rank) VALUES('pgsz', " +
                     std::to_string(GetParam().pageSize) + ");");
        exec(db, "INSERT INTO knowledge_fts(knowledge_fts, rank) VALUES('automerge', 0);");
    }
    void TearDown() override { sqlite3_close(db); }

    // Notes of a few stems in many forms, some in nearly every note and many
    // times in one, in every column, and words of other scripts.
    void writeNotes(int count)
    {
        std::mt19937 random(7);
        const std::vector<std::string> words = {
            "list",    "listing",  "listen",   "listened", "lists",     "liste",   "listée",
            "general", "generate", "generous", "genre",    "commander", "command", "commanded",
            "the",     "then",     "there",    "a",        "zebra",     "äpfel",   "äpfelchen",
            "日本語",  "日本",     "東京",     "naïve",    "naïveté",   "straße",  "strasse",
        };
        std::discrete_distribution<int> pick(
            {30, 8, 6, 4, 9, 5, 3, 7, 4, 2, 3, 2, 6, 2, 40, 6, 6, 25, 1, 2, 2, 3, 2, 1, 2, 1, 2, 1});
        std::uniform_int_distribution<int> length(1, 400);
        int written = 0;
        const int perSegment = GetParam().notesPerSegment;
        exec(db, "BEGIN;");
        for (int n = 1; n <= count; ++n) {
            std::string text;
            // A few long notes: position lists longer than a page.
            for (int w = n % 97 == 0 ? 3000 : length(random); w > 0; --w) {
                text += words[static_cast<std::size_t>(pick(random))] + (w % 13 == 0 ? "\n" : " ");
            }
            SqliteStatement insert(db, "INSERT INTO knowledge_fts(rowid, title, content, path, source) "
                                       "VALUES (?, ?, ?, ?, ?);");
            // Gaps between rowids, some wide: distances of several bytes.
            insert.bindInt(1, n * 3 + (n % 50 == 0 ? 70000 : 0));
            insert.bindText(2, words[static_cast<std::size_t>(n) % words.size()] + " note");
            insert.bindText(3, text);
            insert.bindText(4, "/vault/" + words[static_cast<std::size_t>(n * 7) % words.size()] + ".md");
            insert.bindText(5, n % 2 == 0 ? "list" : "vault");
            ASSERT_TRUE(insert.run());
            if (perSegment > 0 && ++written % perSegment == 0) {
                exec(db, "COMMIT; BEGIN;");
            }
        }
        exec(db, "COMMIT;");
        if (perSegment == 0) {
            exec(db, "INSERT INTO knowledge_fts(knowledge_fts) VALUES('optimize');");
        }
    }

    static constexpr std::size_t rowids = 80000;
    sqlite3* db = nullptr;
};

TEST_P(SegmentInstancesTest, EachNotesInstancesOfAPrefixAreFts5s)
{
    writeNotes(1200);
    const auto words = instancesByWord(db);
    SegmentInstances reader(db);
    std::size_t checked = 0;
    for (const auto& prefix : prefixesOf(words)) {
        Counts expected;
        for (auto word = words.lower_bound(prefix); word != words.end() && word->first.starts_with(prefix);
             ++word) {
            for (const auto& [rowid, count] : word->second) {
                expected[rowid] = static_cast<std::uint16_t>(expected[rowid] + count);
            }
        }
        const auto counted = reader.count(prefix, rowids);
        ASSERT_TRUE(counted.has_value()) << prefix;
        Counts found;
        for (std::size_t rowid = 0; rowid < counted->counts.size(); ++rowid) {
            if (counted->counts[rowid] != 0) {
                found[static_cast<std::int64_t>(rowid)] = counted->counts[rowid];
            }
        }
        EXPECT_EQ(found, expected) << prefix;
        EXPECT_EQ(counted->notes, static_cast<std::int64_t>(expected.size())) << prefix;
        ++checked;
    }
    EXPECT_GT(checked, 50u);
    // Words past the last and before the first.
    for (const std::string prefix : {"zz", "0", "ab"}) {
        const auto counted = reader.count(prefix, rowids);
        ASSERT_TRUE(counted.has_value()) << prefix;
        EXPECT_EQ(counted->notes, 0) << prefix;
    }
}

// What the reader cannot weigh as FTS5 would, it leaves to FTS5: a note
// deleted after its segment was written stands in its words' lists as a
// deletion until the segments are merged into one; a rowid past those asked
// for has no place.
TEST_P(SegmentInstancesTest, WhatThePagesCannotTellIsLeftToFts5)
{
    writeNotes(300);
    SegmentInstances reader(db);
    ASSERT_TRUE(reader.count("list", rowids).has_value());
    EXPECT_FALSE(reader.count("list", 30).has_value());
    exec(db, "DELETE FROM knowledge_fts WHERE rowid = 6;");
    EXPECT_FALSE(reader.count("list", rowids).has_value());
    // A note written, deleted, and another written: only the words of the
    // deleted one hold a deletion.
    exec(db, "INSERT INTO knowledge_fts(rowid, content) VALUES (2, 'quokka quokka');");
    exec(db, "DELETE FROM knowledge_fts WHERE rowid = 2;");
    exec(db, "INSERT INTO knowledge_fts(rowid, content) VALUES (1, 'quokka narwhal narwhals');");
    EXPECT_FALSE(reader.count("quokka", rowids).has_value());
    const auto narwhal = reader.count("narwhal", rowids);
    ASSERT_TRUE(narwhal.has_value());
    EXPECT_EQ(narwhal->notes, 1);
    EXPECT_EQ(narwhal->counts[1], 2);
    // Merged into one segment, the deletions are gone with the notes.
    exec(db, "INSERT INTO knowledge_fts(knowledge_fts) VALUES('optimize');");
    const auto merged = reader.count("list", rowids);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->counts[6], 0);
    EXPECT_GT(merged->notes, 100);
    const auto quokka = reader.count("quokka", rowids);
    ASSERT_TRUE(quokka.has_value());
    EXPECT_EQ(quokka->notes, 1);
    EXPECT_EQ(quokka->counts[1], 1);
    // A connection given before its index is made reads it once it is.
    sqlite3* opened = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &opened), SQLITE_OK);
    // Closed after the reader, whose statements would keep it open.
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> later(opened, sqlite3_close);
    SegmentInstances early(later.get());
    EXPECT_FALSE(early.count("list", rowids).has_value());
    exec(later.get(), "CREATE VIRTUAL TABLE knowledge_fts USING fts5(title, content, path, source, "
                      "tokenize='porter unicode61');");
    exec(later.get(), "INSERT INTO knowledge_fts(rowid, content) VALUES (4, 'listing lists');");
    const auto found = early.count("list", rowids);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->counts[4], 2);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SegmentInstancesTest,
                         testing::Values(Layout{"OneSegmentSmallPages", 64, 0},
                                         Layout{"OneSegmentDefaultPages", 4050, 0},
                                         Layout{"ManySegmentsSmallPages", 64, 97},
                                         Layout{"ManySegmentsDefaultPages", 4050, 250}),
                         [](const testing::TestParamInfo<Layout>& info) { return info.param.name; });

}  // namespace
}  // namespace qm::test
