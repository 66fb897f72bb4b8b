#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <gmock/gmock.h>

#include "base/SqliteStatement.h"
#include "knowledge/NoteSnippets.h"

namespace qm::test {
namespace {

// The index's table, with the snippet function of its own beside FTS5's.
class NoteSnippetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        ASSERT_TRUE(NoteSnippets::install(db));
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE VIRTUAL TABLE knowledge_fts USING fts5(title, content, path, source, "
                               "tokenize='porter unicode61');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    void TearDown() override { sqlite3_close(db); }

    void add(const std::string& title, const std::string& content)
    {
        SqliteStatement insert(db, "INSERT INTO knowledge_fts VALUES (?, ?, ?, 'notes');");
        insert.bindText(1, title);
        insert.bindText(2, content);
        insert.bindText(3, "/notes/" + title + ".md");
        ASSERT_TRUE(insert.run());
    }

    // Each matching row's snippet from FTS5 and from the function, in rowid order.
    std::pair<std::vector<std::string>, std::vector<std::string>> snippets(const std::string& query)
    {
        std::vector<std::string> fts5;
        std::vector<std::string> ours;
        SqliteStatement statement(db, "SELECT snippet(knowledge_fts, 1, '', '', '...', 25), "
                                      "knowledge_snippet(knowledge_fts) FROM knowledge_fts "
                                      "WHERE knowledge_fts MATCH ? ORDER BY rowid;");
        statement.bindText(1, query);
        while (statement.step() == SqliteStatement::Step::row) {
            fts5.push_back(statement.columnText(0));
            ours.push_back(statement.columnText(1));
        }
        return {fts5, ours};
    }

    // Notes of a few common words, so that the searches below meet many
    // instances per note, windows that tie, and sentences that begin after a
    // full stop or a colon (snippet() also tries those as windows).
    void addNotes()
    {
        const std::vector<std::string> words = {"the",     "then",  "theory", "data",   "database", "and",
                                                "meeting", "meets", "notes",  "café",   "会议",     "of",
                                                "plan",    "plans", "store",  "storage"};
        const std::vector<std::string> breaks = {" ", " ", " ", ". ", ": ", ".\n\n", ", ", " (", ") "};
        std::mt19937 random(7);
        for (int n = 0; n < 150; ++n) {
            std::string content;
            // Some shorter than a snippet, most longer.
            const auto length = n % 10 == 0 ? 3 + random() % 20 : 20 + random() % 400;
            for (std::size_t w = 0; w < length; ++w) {
                content += words[random() % words.size()];
                content += breaks[random() % breaks.size()];
            }
            add(words[random() % words.size()] + " " + std::to_string(n), content);
        }
        // An empty note and one whose words stand only in its title.
        add("the plans", "");
        add("meeting theory", "nothing else here");
    }

    sqlite3* db = nullptr;
};

TEST_F(NoteSnippetsTest, CutsWhatFts5CutsForEveryMatchingNote)
{
    addNotes();

    for (const std::string query :
         {"\"the\"*", "\"the\"* \"data\"*", "\"th\"* \"the\"* \"the\"*", "\"of\"* \"plan\"* \"store\"*",
          "\"meeting\"* \"notes\"* \"café\"*", "\"会议\"*", "\"data store\"", "\"plans of\"* \"the\"*",
          "\"storage\"", "\"theory\"* OR \"notes\"*", "\"meeting\"* \"theory\"*", "\"plan\"* \"the\"*"}) {
        const auto [fts5, ours] = snippets(query);
        EXPECT_FALSE(fts5.empty()) << query;
        EXPECT_EQ(ours, fts5) << query;
    }
}

// A note's snippet for a search, cut from the note alone, is the one FTS5's
// snippet() gives the note's row in the whole table; empty where the row does
// not hold the search. The searches as the overlay writes them ("word"*
// phrases: a token may begin the words of two phrases at once) and others.
TEST_F(NoteSnippetsTest, ANotesSnippetIsWhatFts5CutsFromItsRow)
{
    addNotes();
    NoteSnippets notes(1024 * 1024);
    std::size_t cut = 0;
    for (const std::string query :
         {"\"the\"*", "\"the\"* \"data\"*", "\"th\"* \"the\"* \"then\"*", "\"of\"* \"plan\"* \"store\"*",
          "\"meeting\"* \"notes\"* \"café\"*", "\"会议\"* \"the\"*", "\"meeting\"* \"theory\"*",
          "\"plans\"* \"plan\"* \"meets\"*", "\"notes\"* \"zebra\"*", "\"data store\"", "\"storage\""}) {
        std::vector<std::int64_t> rowids;
        std::vector<std::string> snippets;
        SqliteStatement rows(db, "SELECT rowid FROM knowledge_fts ORDER BY rowid;");
        while (rows.step() == SqliteStatement::Step::row) {
            const auto rowid = rows.columnInt(0);
            SqliteStatement fts5(db, "SELECT snippet(knowledge_fts, 1, '', '', '...', 25) FROM knowledge_fts "
                                     "WHERE knowledge_fts MATCH ? AND rowid = ?;");
            fts5.bindText(1, query);
            fts5.bindInt(2, rowid);
            const std::string expected = fts5.step() == SqliteStatement::Step::row ? fts5.columnText(0) : "";
            const auto note = notes.note(db, query, rowid);
            ASSERT_TRUE(note.has_value()) << query << " #" << rowid;
            EXPECT_EQ(note->snippet, expected) << query << " #" << rowid;
            cut += expected.empty() ? 0 : 1;
            rowids.push_back(rowid);
            snippets.push_back(expected);
        }
        // The same read for several notes at once, in the order asked.
        std::reverse(rowids.begin(), rowids.end());
        std::reverse(snippets.begin(), snippets.end());
        const auto all = notes.notes(db, query, rowids);
        ASSERT_TRUE(all.has_value()) << query;
        std::vector<std::string> allSnippets;
        for (const auto& note : *all) {
            allSnippets.push_back(note.snippet);
        }
        EXPECT_EQ(allSnippets, snippets) << query;
        // One note gone: none of them.
        EXPECT_FALSE(notes.notes(db, query, {rowids.back(), 1'000'000, rowids.front()}).has_value()) << query;
    }
    EXPECT_GT(cut, 500u);
}

}  // namespace
}  // namespace qm::test
