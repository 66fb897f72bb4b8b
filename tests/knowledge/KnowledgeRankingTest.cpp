#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <gmock/gmock.h>

#include "base/SqliteStatement.h"
#include "knowledge/KnowledgeRanking.h"
#include "knowledge/KnowledgeSuggestionEngine.h"
#include "knowledge/NoteFolderReader.h"
#include "knowledge/PhraseCounters.h"
#include "knowledge/SecondBrainIndexer.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "platform/storage/UserDefaults.h"
#include "support/TempDir.h"
#include "support/ThreadsNamed.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// bm25 as FTS5 itself computes it, for every matching note.
constexpr const char* bm25Sql =
    "SELECT rowid, bm25(knowledge_fts) FROM knowledge_fts WHERE knowledge_fts MATCH ? ORDER BY rowid;";
constexpr const char* rankingSql =
    "SELECT rowid, rank FROM knowledge_fts WHERE knowledge_fts MATCH ? AND rank MATCH 'knowledge_bm25()' "
    "ORDER BY rowid;";
// The search as it ran before the term counts were remembered.
constexpr const char* plainSearchSql =
    "SELECT title, snippet(knowledge_fts, 1, '', '', '...', 25), path, source \n"
    "FROM knowledge_fts \nWHERE knowledge_fts MATCH ? \nORDER BY rank \nLIMIT 3;";

struct Scored {
    std::int64_t rowid;
    double score;
    bool operator==(const Scored& other) const
    {
        // Bit for bit: the order of equal scores must come out the same too.
        return rowid == other.rowid && std::memcmp(&score, &other.score, sizeof score) == 0;
    }
};

void PrintTo(const Scored& scored, std::ostream* out)
{
    *out << scored.rowid << ":" << scored.score;
}

std::vector<Scored> scores(sqlite3* db, const char* sql, const std::string& query)
{
    std::vector<Scored> result;
    SqliteStatement statement(db, sql);
    statement.bindText(1, query);
    while (statement.step() == SqliteStatement::Step::row) {
        result.push_back({statement.columnInt(0), statement.columnDouble(1)});
    }
    return result;
}

// A vault in few, short, Zipf-drawn words, so that prefixes overlap, many
// notes match, and equal scores (notes with the same text) occur.
class KnowledgeRankingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::mt19937 random(11);
        static const char* syllables[] = {"ka", "lo", "mi", "ren", "sto", "va", "del", "tor"};
        std::uniform_int_distribution<int> syllableCount(1, 3), syllable(0, 7);
        for (int i = 0; i < 120; ++i) {
            std::string word;
            for (int s = syllableCount(random); s > 0; --s) {
                word += syllables[syllable(random)];
            }
            vocabulary.push_back(word);
        }
        std::vector<double> weights;
        for (std::size_t i = 0; i < vocabulary.size(); ++i) {
            weights.push_back(1.0 / static_cast<double>(i + 1));
        }
        pick = std::discrete_distribution<int>(weights.begin(), weights.end());
        std::uniform_int_distribution<int> length(3, 60);
        for (int n = 0; n < 300; ++n) {
            std::string text = "# note " + std::to_string(n) + "\n\n";
            for (int w = length(random); w > 0; --w) {
                text += word(random) + (w % 11 == 0 ? "\n\n" : " ");
            }
            write(notes / ("area" + std::to_string(n % 4)) / ("note " + std::to_string(n) + ".md"), text);
            if (n % 50 == 0) {
                write(notes / "copies" / ("copy " + std::to_string(n) + ".md"), text);
            }
        }
        defaults.set(SecondBrainIndexer::foldersKey, DefaultsValue(std::vector<std::string>{notes.string()}));
        indexer = std::make_unique<SecondBrainIndexer>(dir / "support", defaults, loop, clock);
        settle();
        for (int i = 0; i < 12; ++i) {
            typeLine(random);
        }
    }

    std::string word(std::mt19937& random) { return vocabulary[static_cast<std::size_t>(pick(random))]; }

    // What the overlay sends at the pauses of one line that reach the index:
    // the line so far, after each word from the third on and once inside the
    // last one.
    void typeLine(std::mt19937& random)
    {
        std::uniform_int_distribution<int> words(3, 12);
        std::string line;
        for (int w = words(random), typed = 1; w > 0; --w, ++typed) {
            line += word(random) + " ";
            if (typed >= 3) {
                searches.push_back(line);
            }
        }
        const auto last = word(random);
        searches.push_back(
            line + last.substr(0, std::uniform_int_distribution<std::size_t>(1, last.size())(random)));
    }

    static void write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    void settle()
    {
        ASSERT_TRUE(loop.runUntil([&] {
            indexer->getDatabaseQueue().sync([] {});
            return loop.pendingCount() == 0 && !indexer->isIndexing();
        }));
        indexer->getDatabaseQueue().sync([] {});
        loop.runUntilIdle();
    }

    // Every search's scores, from the remembered counts and from bm25.
    void expectScoresAsBm25()
    {
        for (const auto& text : searches) {
            const auto query = KnowledgeSuggestionEngine::cleanFTSQuery(text);
            indexer->getDatabaseQueue().sync([&] {
                KnowledgeRanking* ranking = indexer->getRanking();
                ASSERT_NE(ranking, nullptr);
                const auto counts = ranking->documentCounts(KnowledgeSuggestionEngine::queryPhrases(text));
                ASSERT_TRUE(counts.has_value()) << text;
                ranking->useCounts(*counts);
                const auto ranked = scores(indexer->getDatabasePointer(), rankingSql, query);
                ranking->useCounts({});
                EXPECT_EQ(ranked, scores(indexer->getDatabasePointer(), bm25Sql, query)) << text;
                // Without counts for its phrases the function counts as bm25 does.
                EXPECT_EQ(scores(indexer->getDatabasePointer(), rankingSql, query),
                          scores(indexer->getDatabasePointer(), bm25Sql, query))
                    << text;
            });
        }
    }

    // The index's notes in a table of FTS5's own, as the index held them
    // when it kept their texts: the search ran there before.
    sqlite3* plainCopy()
    {
        sqlite3* plain = nullptr;
        sqlite3_open(":memory:", &plain);
        sqlite3_exec(plain,
                     "CREATE VIRTUAL TABLE knowledge_fts USING fts5(title, content, path, source, "
                     "tokenize='porter unicode61');",
                     nullptr, nullptr, nullptr);
        indexer->getDatabaseQueue().sync([&] {
            SqliteStatement rows(indexer->getDatabasePointer(),
                                 "SELECT rowid, title, content, path, source FROM knowledge_fts;");
            SqliteStatement insert(plain, "INSERT INTO knowledge_fts(rowid, title, content, path, source) "
                                          "VALUES (?, ?, ?, ?, ?);");
            while (rows.step() == SqliteStatement::Step::row) {
                insert.bindInt(1, rows.columnInt(0));
                insert.bindText(2, rows.columnText(1));
                insert.bindText(3, rows.columnIsNull(2)
                                       ? NoteFolderReader::noteText(rows.columnText(3),
                                                                    SecondBrainIndexer::maximumFileSize)
                                             .value_or("")
                                       : rows.columnText(2));
                insert.bindText(4, rows.columnText(3));
                insert.bindText(5, rows.columnText(4));
                ASSERT_TRUE(insert.run());
                insert.reset();
            }
        });
        return plain;
    }

    static std::vector<KnowledgeSuggestionModel> plainSearch(sqlite3* plain, const std::string& text)
    {
        std::vector<KnowledgeSuggestionModel> hits;
        SqliteStatement statement(plain, plainSearchSql);
        statement.bindText(1, KnowledgeSuggestionEngine::cleanFTSQuery(text));
        while (statement.step() == SqliteStatement::Step::row) {
            hits.push_back({.title = statement.columnText(0),
                            .snippet = statement.columnText(1),
                            .filePath = statement.columnText(2),
                            .sourceName = statement.columnText(3)});
        }
        return hits;
    }

    void expectHitsAsThePlainSearch()
    {
        KnowledgeSuggestionEngine engine(*indexer);
        sqlite3* plain = plainCopy();
        for (const auto& text : searches) {
            const auto found = engine.search(text);
            const auto expected = plainSearch(plain, text);
            ASSERT_EQ(found.size(), expected.size()) << text;
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].title, expected[i].title) << text;
                EXPECT_EQ(found[i].snippet, expected[i].snippet) << text;
                EXPECT_EQ(found[i].filePath, expected[i].filePath) << text;
                EXPECT_EQ(found[i].sourceName, expected[i].sourceName) << text;
            }
        }
        sqlite3_close(plain);
    }

    TempDir dir;
    fs::path notes = dir / "vault";
    SimClock clock;
    SimMainLoop loop{clock};
    UserDefaults defaults{""};
    std::unique_ptr<SecondBrainIndexer> indexer;
    std::vector<std::string> vocabulary;
    std::discrete_distribution<int> pick;
    std::vector<std::string> searches;
};

TEST_F(KnowledgeRankingTest, ScoresAreBm25sBeforeAndAfterTheIndexChanges)
{
    // Enough matches per search that the order is really tested.
    std::size_t ranked = 0;
    indexer->getDatabaseQueue().sync([&] {
        for (const auto& text : searches) {
            ranked +=
                scores(indexer->getDatabasePointer(), bm25Sql, KnowledgeSuggestionEngine::cleanFTSQuery(text))
                    .size() > 3;
        }
    });
    ASSERT_GT(ranked, 0u);

    expectScoresAsBm25();
    // Rows written one by one, in rarer words: the remembered counts are stale.
    for (std::size_t i = 10; i < 40; ++i) {
        indexer->indexFileDirectly("extra", vocabulary[i] + " " + vocabulary[i + 1] + " " + vocabulary[i + 2],
                                   "/x", "s");
    }
    expectScoresAsBm25();
    // A rebuild over a changed tree: a new connection.
    fs::remove_all(notes / "area1");
    indexer->triggerAsyncReindex();
    settle();
    expectScoresAsBm25();
}

TEST_F(KnowledgeRankingTest, SearchFindsWhatThePlainQueryFindsInTheSameOrder)
{
    // Terms in no note among them: the search stops before the query runs.
    searches.push_back(searches[2] + " quokka");
    searches.push_back("quokka " + searches[3]);
    expectHitsAsThePlainSearch();
    // Notes holding what found nothing: the lines typed on find them now.
    KnowledgeSuggestionEngine engine(*indexer);
    std::size_t foundNothing = 0;
    for (const auto& text : searches) {
        if (engine.search(text).empty()) {
            indexer->indexFileDirectly("late", text + " quokka", "/late", "s");
            ++foundNothing;
        }
    }
    ASSERT_GT(foundNothing, 0u);
    expectHitsAsThePlainSearch();
    EXPECT_THAT(engine.search(searches[2] + " quokka"), Not(IsEmpty()));
}

// Words the stemmer joins are one prefix query to FTS5 and counted once; words
// it keeps apart, however alike, are counted apart.
TEST_F(KnowledgeRankingTest, WordsOfOneStemAreCountedOnceAndWordsOfTwoApart)
{
    const char* texts[] = {
        "we connect kalo twice, connect", "connected kalo mi",        "the connections of kalo",
        "connecting formal forms kalo",   "formed format forms kalo", "a formula of kalo and a form",
        "formation kalo connective",      "kalo formats it",
    };
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        indexer->indexFileDirectly("stem " + std::to_string(i), texts[i], "/stem" + std::to_string(i), "s");
    }
    searches = {"kalo connect forms",     "kalo connected formed",   "kalo connections form",
                "connecting kalo formal", "kalo connects format",    "kalo connective formula",
                "kalo formation connect", "kalo formats connection", "kalo formal formed connecting"};
    expectScoresAsBm25();
    expectHitsAsThePlainSearch();
}

// A typed word stands for every indexed word it begins, and its weight is
// set by the notes holding any of them, each note once: ten notes of twenty
// such words each are ten notes, not two hundred (which would be past half
// the vault, weigh next to nothing, and put the note holding the other word
// more often first).
TEST_F(KnowledgeRankingTest, APrefixOfManyWordsWeighsEachOfItsNotesOnce)
{
    std::vector<std::string> words;
    for (const char first : std::string("bdgkmp")) {
        for (const char second : std::string("bdgkmp")) {
            words.push_back(std::string("list") + first + second);
        }
    }
    const auto listWords = [&](std::size_t from) {
        std::string text;
        for (std::size_t i = 0; i < 20; ++i) {
            text += words[(from + i) % words.size()] + " ";
        }
        return text;
    };
    const std::string filler = "quiet quiet quiet quiet quiet quiet quiet quiet quiet quiet quiet quiet "
                               "quiet quiet quiet quiet quiet quiet quiet ";
    indexer->indexFileDirectly("many", listWords(0) + "kettle zebra", "/many", "s");
    indexer->indexFileDirectly("few", "list kettle kettle kettle zebra " + filler, "/few", "s");
    for (std::size_t i = 1; i < 9; ++i) {
        indexer->indexFileDirectly("list " + std::to_string(i), listWords(i * 3), "/list" + std::to_string(i),
                                   "s");
    }
    indexer->indexFileDirectly("kettle 1", "kettle", "/kettle1", "s");
    indexer->indexFileDirectly("kettle 2", "kettle quiet", "/kettle2", "s");
    const std::string line = "kettle listing zebra";
    indexer->getDatabaseQueue().sync([&] {
        const auto counts =
            indexer->getRanking()->documentCounts(KnowledgeSuggestionEngine::queryPhrases(line));
        ASSERT_TRUE(counts.has_value());
        EXPECT_EQ(*counts, (std::vector<std::int64_t>{4, 10, 2}));
    });
    KnowledgeSuggestionEngine engine(*indexer);
    const auto hits = engine.search(line);
    ASSERT_THAT(hits, SizeIs(2));
    EXPECT_EQ(hits[0].title, "many");
    EXPECT_EQ(hits[1].title, "few");
    searches = {line, "zebra kettle list", "listbd kettle zebra"};
    expectScoresAsBm25();
    expectHitsAsThePlainSearch();
}

TEST_F(KnowledgeRankingTest, ATermInNoNoteFindsNothingUntilANoteHasIt)
{
    KnowledgeSuggestionEngine engine(*indexer);
    EXPECT_THAT(engine.search("zebra narwhal quokka"), IsEmpty());
    indexer->indexFileDirectly("zoo", "a zebra, a narwhal and a quokka", "/zoo", "s");
    const auto hits = engine.search("zebra narwhal quokka");
    ASSERT_THAT(hits, SizeIs(1));
    EXPECT_EQ(hits[0].title, "zoo");
}

// The connections a line's new phrases are counted on side by side, and their
// threads, come with the first line that needs them: an index at rest holds its
// own connection to the file alone, and so does one whose pages tell each
// note's instances of a line's words. A note deleted from the index leaves
// deletions in its words' lists, which only FTS5 weighs: those words are
// counted by FTS5, on the helpers.
TEST_F(KnowledgeRankingTest, AnIndexAtRestHoldsOneConnectionAndTheCountingHelpersComeWithALineFts5Counts)
{
    const auto connectionsToTheIndex = [&] {
        std::string file;
        indexer->getDatabaseQueue().sync(
            [&] { file = sqlite3_db_filename(indexer->getDatabasePointer(), "main"); });
        std::size_t open = 0;
        for (const auto& descriptor : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            open += fs::read_symlink(descriptor.path(), error) == fs::path(file) ? 1 : 0;
        }
        return open;
    };
    EXPECT_EQ(connectionsToTheIndex(), 1u);
    expectScoresAsBm25();
    EXPECT_EQ(connectionsToTheIndex(), 1u);
    if (PhraseCounters::helperCount() == 0) {
        GTEST_SKIP() << "a machine this small counts without helpers";
    }
    std::string every;
    for (const auto& word : vocabulary) {
        every += word + " ";
    }
    indexer->indexFileDirectly("every word", every, "/every", "s");
    indexer->getDatabaseQueue().sync([&] {
        sqlite3* db = indexer->getDatabasePointer();
        ASSERT_EQ(
            sqlite3_exec(db,
                         "INSERT INTO knowledge_fts(knowledge_fts, rowid, title, content, path, source) "
                         "SELECT 'delete', id, title, content, path, source FROM knowledge_notes "
                         "WHERE path = '/every'; DELETE FROM knowledge_notes WHERE path = '/every';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
    });
    expectScoresAsBm25();
    EXPECT_EQ(connectionsToTheIndex(), 1u + PhraseCounters::helperCount());
    EXPECT_TRUE(waitForThreadsNamed("phrase-counter", PhraseCounters::helperCount()));
    expectHitsAsThePlainSearch();
}

}  // namespace
}  // namespace qm::test
