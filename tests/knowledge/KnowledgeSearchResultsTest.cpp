/*
 * Pins the search results for a generated vault and checks two structures the index derives
 * against what FTS5 computes on its own. The fixture writes 120 notes from a seeded generator into
 * a vault with a relative path inside a temporary working folder. It then builds a
 * SecondBrainIndexer over the vault and runs the simulated main loop until indexing settles. One
 * test searches a table of typed lines twice and compares titles, snippets and paths with pinned
 * hits. A second copies every row into an in-memory FTS5 table and compares token instances, and a
 * third compares per-note counts of two- and three-character prefixes with those held by
 * NotePrefixes.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <gmock/gmock.h>

#include "base/SqliteStatement.h"

#include "knowledge/KnowledgeSuggestionEngine.h"
#include "knowledge/NoteFolderReader.h"
#include "knowledge/NotePrefixes.h"
#include "knowledge/SecondBrainIndexer.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "platform/storage/UserDefaults.h"
#include "support/TempDir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// The hits the search gave for each line below on the vault that follows.
// They pin the results while the index and the search are made faster: a
// change of table options, of query order or of the ranking's shortcuts
// must leave every title, snippet and path as it is.
struct Hit {
    // In every pinned row, the title is the note's file name without the .md ending.
    const char* title;
    // Compared byte for byte, including the leading or trailing "..." where the note was cut. In
    // the pinned values, the bold and link markup shows up only as its words.
    const char* snippet;
    // Joined to the fixture's relative vault folder before the comparison, so the area folder and
    // file name must match what SetUp writes.
    const char* path;  // below the vault
};

// One typed line and its expected hits in rank order. An empty list means the search must return
// nothing for that line.
struct Case {
    // Passed to the search exactly as typed, with capitals, punctuation and operator words left
    // in.
    const char* typed;
    // Every row in the table holds at most three hits.
    std::vector<Hit> hits;
};

// Common words first, so that prefixes such as "th" and "the" cover many
// words and most notes; accented and CJK words, and words that share stems.
const std::vector<std::string> vocabulary = {
    "the",      "and",     "of",        "to",       "in",        "data",     "is",       "that",
    "for",      "with",    "then",      "there",    "these",     "theory",   "meeting",  "meetings",
    "notes",    "project", "projects",  "review",   "release",   "storage",  "stored",   "store",
    "budget",   "roadmap", "migration", "atlas",    "quarterly", "deploy",   "deployed", "index",
    "indexing", "search",  "searches",  "café",     "réunion",   "équipe",   "naïve",    "über",
    "会议",     "数据",    "项目",      "zeppelin", "kafka",     "schema",   "latency",  "cache",
    "caching",  "cached",  "draft",     "drafts",   "plan",      "planning", "planned",  "team"};

// Each test gets a fresh vault and index. The members are declared so that dir exists first,
// startedIn is captured before SetUp changes folders, and the loop is built on the clock declared
// just above it.
class KnowledgeSearchResultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The index holds each note's path, and a folder above the vault
        // named at random would put a word of its own into every note: one
        // beginning with a searched prefix ("or", "to") matched every note
        // and changed the hits. The vault is named from within its folder.
        fs::current_path(dir.path());
        // mt19937's raw output is the same everywhere; the distributions of
        // the standard library are not, so picks are made from it directly.
        std::mt19937 random(39);
        // Weights fall as 1000/(i+1)+1 in integer division: the first word weighs 1001, the second
        // 501, the tenth 101 and the last of the 56 words 18. cumulative holds the running totals
        // of these weights.
        std::vector<std::size_t> cumulative;
        std::size_t total = 0;
        for (std::size_t i = 0; i < vocabulary.size(); ++i) {
            total += 1000 / (i + 1) + 1;
            cumulative.push_back(total);
        }
        const auto pickWord = [&]() -> const std::string& {
            // A draw in [0, total) picks the first word whose running total is greater than the
            // draw. With totals 1001, 1502 and so on, a draw of 1000 gives the first word and a
            // draw of 1001 gives the second. The loop always stops, because the last total equals
            // total.
            const auto at = random() % total;
            std::size_t i = 0;
            while (cumulative[i] <= at) {
                ++i;
            }
            return vocabulary[i];
        };
        for (int n = 0; n < 120; ++n) {
            // The heading is two picked words, and the body that follows has 20 to 139 words.
            std::string text = "# " + pickWord() + " " + pickWord() + "\n\n";
            const auto words = 20 + random() % 120;
            for (std::size_t w = 0; w < words; ++w) {
                text += pickWord();
                // A paragraph break follows every word whose index leaves 12 when divided by 13 (w
                // = 12, 25, 38, …), and otherwise a bold-and-link fragment follows indexes leaving
                // 28 when divided by 29 (w = 28, 57, …). The break wins when both apply.
                text += w % 13 == 12 ? "\n\n" : w % 29 == 28 ? " **bold** [link](other.md) " : " ";
            }
            // Notes 0, 7, …, 119 (eighteen notes) end in a code block, and the "const data =
            // cache.get(index)" case finds these notes.
            if (n % 7 == 0) {
                text += "\n```\nconst data = cache.get(index);\n```\n";
            }
            // Notes go round-robin into three area folders. Names begin with a picked word, so
            // several notes can share a leading word, but the appended n keeps every name unique.
            const auto folder = notes / ("area" + std::to_string(n % 3));
            const auto name = pickWord() + " " + std::to_string(n) + ".md";
            fs::create_directories(folder);
            std::ofstream(folder / name, std::ios::binary) << text;
        }
        // The vault is set as the only indexed folder before the indexer is built, so the indexer
        // has it already configured when it is created.
        defaults.set(SecondBrainIndexer::foldersKey, DefaultsValue(std::vector<std::string>{notes.string()}));
        indexer = std::make_unique<SecondBrainIndexer>(dir / "support", defaults, loop, clock);
        // The wait ends only when no loop task is pending and the indexer is not indexing. The
        // empty sync first lets queued database work finish so that any follow-up tasks reach the
        // loop. If the wait returns false, setup fails.
        ASSERT_TRUE(loop.runUntil([&] {
            indexer->getDatabaseQueue().sync([] {});
            return loop.pendingCount() == 0 && !indexer->isIndexing();
        }));
        // Any tasks still queued run to idle, so each test starts on a settled index.
        loop.runUntilIdle();
    }

    void TearDown() override
    {
        // The index's threads and the snippets read the notes from here.
        indexer.reset();
        // dir is removed after TearDown, so without this restore the process would be left in a
        // deleted folder and any later test would resolve relative paths against it.
        fs::current_path(startedIn);
    }

    TempDir dir;
    // Captured when the fixture is built, which is before SetUp moves into dir.
    const fs::path startedIn = fs::current_path();
    // Relative to `dir`: what the index holds of a note's path is the same in every run.
    fs::path notes = "vault";
    SimClock clock;
    SimMainLoop loop{clock};
    UserDefaults defaults{""};
    // Held by pointer so it can be built after the vault is written and destroyed in TearDown
    // before the working folder changes back.
    std::unique_ptr<SecondBrainIndexer> indexer;
};

const std::vector<Case>& cases()
{
    // A function-local static builds the table once, on first use, and keeps it for the rest of
    // the run. The lines cover a prefix shared by many words ("th"), accented and CJK words,
    // capitals and punctuation, operator words, code text and words that share a stem.
    static const std::vector<Case> table = {
        {"the data and",
         {{"latency 116",
           "that the data to to the the there these the searches the über the to the and the and the and "
           "that the the the...",
           "area2/latency 116.md"},
          {"search 34",
           "in quarterly café and is to of and and in meeting of of the data the projects deploy and project "
           "zeppelin and meeting and these...",
           "area1/search 34.md"},
          {"planning 101",
           "budget with to and atlas cached of indexing of the project and that and to with schema the and "
           "store of and data budget to...",
           "area2/planning 101.md"}}},
        {"meeting notes for the project",
         {{"store 115",
           "...meeting the the the storage for in there with team store the the quarterly in meetings the "
           "the project réunion meeting notes and the project...",
           "area1/store 115.md"},
          {"in 53",
           "...the for data notes to atlas the the meeting drafts to project to caching that and of the of "
           "réunion réunion the meetings the notes...",
           "area2/in 53.md"},
          {"to 111",
           "...the the for project the meeting and notes in theory notes and meetings for deployed in kafka "
           "bold link of of the that meeting the...",
           "area0/to 111.md"}}},
        {"th the and",
         {{"latency 116",
           "that the data to to the the there these the searches the über the to the and the and the and "
           "that the the the...",
           "area2/latency 116.md"},
          {"with 96",
           "these and budget to in projects with in is and data the for and café storage of meetings of "
           "release release the notes and of...",
           "area0/with 96.md"},
          {"atlas 19",
           "of these and that in data for über the über is in über for in these the with the and that and "
           "and to zeppelin...",
           "area1/atlas 19.md"}}},
        {"réunion équipe café",
         {{"of 75",
           "and réunion in data data and 项目 quarterly and is notes and these 项目 and of is meeting the "
           "index the équipe meeting is of...",
           "area0/of 75.md"},
          {"and 83",
           "...data café these the of cache the theory café meeting then the bold link stored project with "
           "the notes with in and data réunion then...",
           "area2/and 83.md"},
          {"atlas 19",
           "...meeting the bold link and naïve the and in réunion to to drafts in release équipe that "
           "searches and the stored naïve the the the...",
           "area1/atlas 19.md"}}},
        {"会议 数据 项目",
         {{"roadmap 69",
           "the 项目 theory and the search 数据 and that with and is release the the storage the stored of "
           "drafts cached project team for the...",
           "area0/roadmap 69.md"},
          {"with 100",
           "会议 planned then and for notes in meetings with is the that deploy meetings of meeting the "
           "projects is plan meetings the to the 项目...",
           "area1/with 100.md"},
          {"of 5",
           "...then release with is the project the then the then cached the the the cached 数据 bold link "
           "and with review 项目 is with storage",
           "area2/of 5.md"}}},
        {"Plan the Q3-review, please!", {}},
        {"cache index search latency",
         {{"latency 114",
           "the that the and the caching indexing and that the release release meeting the stored and "
           "indexing that to with is and to the and...",
           "area0/latency 114.md"},
          {"latency 13",
           "équipe in data of of of the of the the budget of the in meetings searches of the theory index "
           "project to storage in of...",
           "area1/latency 13.md"},
          {"project 21",
           "then data and in for the data of in latency search for the and the team the release and roadmap "
           "then cached the cache meetings...",
           "area0/project 21.md"}}},
        {"deploy the release to storage",
         {{"of 58",
           "...storage theory the with in the the of and the to bold link storage to the the the in the "
           "search 数据 quarterly deploy store...",
           "area1/of 58.md"},
          {"meetings 107",
           "...release the storage in quarterly there that to of to in quarterly of and project bold link of "
           "notes deploy of budget deployed the data...",
           "area2/meetings 107.md"},
          {"in 42",
           "...then to deploy and the the that bold link in kafka and budget the and migration the to these "
           "storage the is schema and release...",
           "area0/in 42.md"}}},
        {"zeppelin kafka schema",
         {{"über 4",
           "...and that the zeppelin the and and to the then data über and to cached meeting zeppelin budget "
           "in bold link schema with the the...",
           "area1/über 4.md"},
          {"café 3",
           "...theory the the in the of is kafka that the and schema migration the and the the schema the to "
           "then the of the budget...",
           "area0/café 3.md"},
          {"with 100",
           "...and in kafka 数据 über schema of the deployed in of release then zeppelin of the and the "
           "deployed of naïve these schema data bold...",
           "area1/with 100.md"}}},
        {"the and of to in is that for with",
         {{"planning 101",
           "...that in in to for bold link review the to of data and data and that and with of the there "
           "these data is of...",
           "area2/planning 101.md"},
          {"with 57",
           "...the is storage the to bold link in these with of to and and storage that of is then the to to "
           "budget atlas for...",
           "area0/with 57.md"},
          {"to 1",
           "...to project then that with for of data with the theory 会议 the zeppelin roadmap and atlas "
           "会议 is the bold link 项目 is in...",
           "area1/to 1.md"}}},
        {"budget roadmap atl",
         {{"to 1",
           "...that with for of data with the theory 会议 the zeppelin roadmap and atlas 会议 is the bold "
           "link 项目 is in meetings quarterly of...",
           "area1/to 1.md"},
          {"of 12",
           "atlas roadmap planning to to in budget in store to the the the the budget roadmap review of "
           "review caching with kafka data the and...",
           "area0/of 12.md"},
          {"team 67",
           "in migration to indexing and budget the for in the of the migration to theory and latency there "
           "in roadmap the the plan team of...",
           "area1/team 67.md"}}},
        {"notes about über naïve", {}},
        {"AND OR NOT", {}},
        {"quarterly review of the team",
         {{"roadmap 69",
           "...in the quarterly the of searches in then and theory bold link these data the index is notes "
           "the then the the review 会议 项目...",
           "area0/roadmap 69.md"},
          {"team 23",
           "roadmap theory of and there and in review planning store stored index data and data there and "
           "there of is project and and the and...",
           "area2/team 23.md"},
          {"that 7",
           "team projects projects of deployed quarterly and équipe project and review the to migration and "
           "is the to with the to the réunion the and...",
           "area1/that 7.md"}}},
        {"const data = cache.get(index)",
         {{"atlas 84",
           "...and the meetings atlas the that for to the for caching café searches the is team to then "
           "search stored ``` const data = cache.get(index); ```",
           "area0/atlas 84.md"},
          {"kafka 105",
           "...with draft the the and then to équipe for and meetings the to and with bold link of and 数据 "
           "``` const data = cache.get(index); ```",
           "area0/kafka 105.md"},
          {"to 0",
           "...and notes bold link data there projects data the of review data quarterly the release the of "
           "then notes and ``` const data = cache.get(index); ```",
           "area0/to 0.md"}}},
        {"bold link other", {}},
        {"two words", {}},
        {"then there these theory",
         {{"and 48",
           "...there theory the latency the and plan the to réunion these to index to planned bold link "
           "réunion for data and to planning then quarterly...",
           "area0/and 48.md"},
          {"data 54",
           "...and these is data for über réunion that and there is meetings then the then cached to and "
           "draft index the the theory that meeting...",
           "area0/data 54.md"},
          {"these 18",
           "...release to in search these to the and in the that to there theory to is team in and and these "
           "that bold link the...",
           "area0/these 18.md"}}},
        {"stored store storage",
         {{"team 23",
           "...the the the and storage and of the réunion and of to budget the stored drafts then to the "
           "stored and and notes bold link...",
           "area2/team 23.md"},
          {"and 16",
           "and projects for to in quarterly meetings in search and is theory of store index to the store "
           "search storage theory that meeting of",
           "area1/and 16.md"},
          {"storage 99",
           "...team 数据 these the of and projects for release storage in naïve quarterly roadmap release "
           "store and search then indexing and the the bold link...",
           "area0/storage 99.md"}}},
        {"drafts planning planned the",
         {{"plan 15",
           "the of draft for in über the is schema the the the notes planning deploy for and is project "
           "migration and store café searches to...",
           "area0/plan 15.md"},
          {"drafts 95",
           "...planning and storage bold link that café notes deployed deploy zeppelin planning and über "
           "über the and the to 数据 of data the release the...",
           "area2/drafts 95.md"},
          {"is 33",
           "search the meetings in the the index to the release data deploy budget and planning the the "
           "projects and data to naïve there to projects...",
           "area0/is 33.md"}}},
    };
    return table;
}

TEST_F(KnowledgeSearchResultsTest, EachLineFindsThePinnedHits)
{
    // One engine serves both rounds, so whatever the engine or the ranking keeps from the first
    // round is reused in the second and must give the same hits.
    KnowledgeSuggestionEngine engine(*indexer);
    // Twice: the second time the ranking answers from what it remembers.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [typed, pinned] : cases()) {
            const auto found = engine.search(typed);
            // The sizes are asserted first so that the indexed loop below never reads past either
            // list.
            ASSERT_EQ(found.size(), pinned.size()) << typed;
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].title, pinned[i].title) << typed << " #" << i;
                EXPECT_EQ(found[i].snippet, pinned[i].snippet) << typed << " #" << i;
                // The engine reports paths as the vault folder joined with the note's place in it,
                // so with a relative vault the expected path stays relative too.
                EXPECT_EQ(found[i].filePath, (notes / pinned[i].path).string()) << typed << " #" << i;
            }
        }
    }
}

// Every token of every row at its place: what the search reads.
std::vector<std::string> instances(sqlite3* db)
{
    // Each instance becomes one "term doc col offset" string in the order fts5vocab yields them,
    // so two tables holding the same tokens at the same places give equal lists.
    std::vector<std::string> found;
    // The vocabulary table is created in temp and dropped before returning, so a later call on the
    // same connection creates it afresh.
    sqlite3_exec(db, "CREATE VIRTUAL TABLE temp.terms USING fts5vocab(main, knowledge_fts, instance);",
                 nullptr, nullptr, nullptr);
    // All four columns are read as text, so doc, col and offset appear as their decimal digits.
    SqliteStatement statement(db, "SELECT term, doc, col, offset FROM temp.terms;");
    while (statement.step() == SqliteStatement::Step::row) {
        found.push_back(statement.columnText(0) + " " + statement.columnText(1) + " " +
                        statement.columnText(2) + " " + statement.columnText(3));
    }
    sqlite3_exec(db, "DROP TABLE temp.terms;", nullptr, nullptr, nullptr);
    return found;
}

// The rebuild tokenizes the notes ahead of FTS5 on threads of its own; the
// index must hold exactly what FTS5 makes of the same rows by itself.
TEST_F(KnowledgeSearchResultsTest, TheRebuildIndexesEachTokenAsFts5Would)
{
    sqlite3* plain = nullptr;
    // An in-memory FTS5 table with the porter and unicode61 tokenizer, so FTS5's own tokenizing of
    // the same rows serves as the reference.
    ASSERT_EQ(sqlite3_open(":memory:", &plain), SQLITE_OK);
    sqlite3_exec(plain,
                 "CREATE VIRTUAL TABLE knowledge_fts USING fts5(title, content, path, source, "
                 "tokenize='porter unicode61');",
                 nullptr, nullptr, nullptr);
    std::vector<std::string> rebuilt;
    indexer->getDatabaseQueue().sync([&] {
        sqlite3* db = indexer->getDatabasePointer();
        // Rows are read in rowid order and inserted under their own rowids, so the doc numbers in
        // both instance lists refer to the same notes.
        SqliteStatement rows(db,
                             "SELECT rowid, title, content, path, source FROM knowledge_fts ORDER BY rowid;");
        SqliteStatement insert(plain, "INSERT INTO knowledge_fts(rowid, title, content, path, source) "
                                      "VALUES (?, ?, ?, ?, ?);");
        while (rows.step() == SqliteStatement::Step::row) {
            // The rowid is bound as a 64-bit integer through the statement's raw handle.
            sqlite3_bind_int64(insert.handle(), 1, rows.columnInt(0));
            // Select columns 1 to 4 go to parameters 2 to 5. The content parameter, 3, receives a
            // null here and is bound again below.
            for (int column = 1; column <= 4; ++column) {
                insert.bindText(column + 1, rows.columnText(column));
            }
            // The index keeps no copy of a note file's text: FTS5 is given the file's.
            ASSERT_TRUE(rows.columnIsNull(2));
            // noteText reads the file at the row's path, with maximumFileSize as its limit. The
            // path is relative, which is why SetUp moved into the folder.
            const auto text =
                NoteFolderReader::noteText(rows.columnText(3), SecondBrainIndexer::maximumFileSize);
            ASSERT_TRUE(text);
            // This replaces the null content bound in the loop above with the file's text.
            insert.bindText(3, *text);
            ASSERT_TRUE(insert.run());
            // A reset is needed before the statement can run again with the next row's values.
            insert.reset();
        }
        // The index's instances are read while still on the database queue, where its connection
        // is used.
        rebuilt = instances(db);
    });
    const auto expected = instances(plain);
    sqlite3_close(plain);
    // More than 10000 instances ensures the comparison covers a real vault and cannot pass on two
    // empty lists.
    ASSERT_GT(expected.size(), 10000u);
    EXPECT_EQ(rebuilt, expected);
}

// Each note's count of tokens beginning with every two- and three-letter
// prefix of the index's words, from the index's own instances.
std::map<std::string, std::map<std::int64_t, std::uint16_t>> prefixInstances(sqlite3* db)
{
    // A term counts toward a prefix only if it has at least that many characters. Thus "the" adds
    // to both "th" and "the", "to" adds only to "to", and a one-character term adds to nothing.
    // CJK characters count as one each, not by their bytes.
    std::map<std::string, std::map<std::int64_t, std::uint16_t>> found;
    sqlite3_exec(db, "CREATE VIRTUAL TABLE temp.terms USING fts5vocab(main, knowledge_fts, instance);",
                 nullptr, nullptr, nullptr);
    SqliteStatement statement(db, "SELECT term, doc FROM temp.terms;");
    while (statement.step() == SqliteStatement::Step::row) {
        const auto term = statement.columnText(0);
        std::size_t characters = 0;
        // The loop runs one past the last byte so that the end of the term also closes its last
        // character. A byte of the form 10xxxxxx continues a UTF-8 character, and any other byte
        // starts a new one.
        for (std::size_t at = 0; at <= term.size(); ++at) {
            // A character ends where the next begins, or at the end.
            if (at == term.size() || (static_cast<unsigned char>(term[at]) & 0xc0) != 0x80) {
                if (characters == 2 || characters == 3) {
                    // Each instance adds one, so a note holding "the" five times counts five under
                    // "th". doc is the note's rowid.
                    ++found[term.substr(0, at)][statement.columnInt(1)];
                }
                ++characters;
            }
        }
    }
    // Dropped so the vocabulary table can be created again on this connection in the next pass.
    sqlite3_exec(db, "DROP TABLE temp.terms;", nullptr, nullptr, nullptr);
    return found;
}

// The short prefixes a search reads from the rebuild's own counts: every
// note's count for every prefix must be the one FTS5 finds, after a rebuild
// and after a note written into the index directly.
TEST_F(KnowledgeSearchResultsTest, ThePrefixCountsAreTheIndexsOwn)
{
    // The second pass adds one note directly, with accented and CJK words, to check that the
    // counts also stay right after a write made outside the rebuild.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            indexer->indexFileDirectly("zeppelin théorie", "the 会议 theory of índices and data", "/direct",
                                       "s");
        }
        indexer->getDatabaseQueue().sync([&] {
            sqlite3* db = indexer->getDatabasePointer();
            // The prefix store must exist on the connection; if it does not, this pass stops here.
            ASSERT_TRUE(NotePrefixes::exists(db));
            const auto expected = prefixInstances(db);
            ASSERT_GT(expected.size(), 100u);
            std::size_t notes = 0;
            SqliteStatement last(db, "SELECT MAX(rowid) FROM knowledge_fts;");
            ASSERT_EQ(last.step(), SqliteStatement::Step::row);
            // MAX(rowid)+1 sizes the request so that every rowid is a valid index into the
            // returned vector.
            notes = static_cast<std::size_t>(last.columnInt(0)) + 1;
            std::size_t held = 0;
            for (const auto& [prefix, perNote] : expected) {
                const auto counted = NotePrefixes::counts(db, prefix, notes);
                // A prefix of few notes is left to FTS5.
                if (!counted) {
                    // A missing count is accepted only when fewer notes than keptFromNotes hold
                    // the prefix.
                    EXPECT_LT(static_cast<std::int64_t>(perNote.size()), NotePrefixes::keptFromNotes)
                        << prefix << " after pass " << pass;
                    continue;
                }
                ++held;
                std::map<std::int64_t, std::uint16_t> found;
                // The returned vector has one entry per rowid, zero for notes without the prefix.
                // Zeros are dropped so the result compares with the expected map, which lists only
                // notes that have instances.
                for (std::size_t rowid = 0; rowid < counted->size(); ++rowid) {
                    if ((*counted)[rowid] != 0) {
                        found[static_cast<std::int64_t>(rowid)] = (*counted)[rowid];
                    }
                }
                EXPECT_EQ(found, perNote) << prefix << " after pass " << pass;
            }
            // More than twenty prefixes must actually be held in each pass, so the per-prefix
            // checks cannot pass merely because every prefix was left to FTS5.
            EXPECT_GT(held, 20u);
        });
    }
}

}  // namespace
}  // namespace qm::test
