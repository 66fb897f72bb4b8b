#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <sys/stat.h>

#include "base/FileUtil.h"
#include "base/Log.h"
#include "knowledge/KnowledgeSuggestionEngine.h"
#include "knowledge/NoteFolderReader.h"
#include "knowledge/SecondBrainIndexer.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "platform/storage/UserDefaults.h"
#include "support/SlowerBuild.h"
#include "support/TempDir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

void writeVaultFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A note tree with what a real vault holds: nested folders, a hidden folder,
// links (one looping back up), a file that is not UTF-8 and one too big to read.
class SecondBrainIndexerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeVaultFile(notes / "Weekly Review.md", "# Weekly Review\n\nShip the **quarterly** roadmap.");
        writeVaultFile(notes / "projects" / "atlas" / "Plan.Org",
                       "Atlas migration plan for the storage layer");
        writeVaultFile(notes / "projects" / "deep" / "er" / "Notes.MD",
                       "Meeting notes about the zeppelin budget");
        writeVaultFile(notes / "projects" / "todo.txt", "buy oat milk");
        writeVaultFile(notes / "archive.md" / "inside.markdown", "a folder named like a note is walked");
        writeVaultFile(notes / "letter.rtf", "zeppelin rtf is not a note");
        writeVaultFile(notes / ".hidden.md", "zeppelin hidden file");
        writeVaultFile(notes / ".obsidian" / "workspace.md", "zeppelin hidden folder");
        writeVaultFile(notes / "latin1.md", std::string("caf\xe9 zeppelin", 13));
        writeVaultFile(outside / "elsewhere.md", "zeppelin outside the vault");
        fs::create_symlink(outside / "elsewhere.md", notes / "linked.md");
        fs::create_directory_symlink(outside, notes / "linked-folder");
        fs::create_directory_symlink(notes, notes / "projects" / "loop");
        // Sparse: the size is what counts, not the bytes on disk.
        std::ofstream(notes / "huge.md").close();
        fs::resize_file(notes / "huge.md", SecondBrainIndexer::maximumFileSize + 1);
        defaults.set(SecondBrainIndexer::foldersKey, DefaultsValue(std::vector<std::string>{notes.string()}));
    }

    std::unique_ptr<SecondBrainIndexer> makeIndexer()
    {
        auto indexer = std::make_unique<SecondBrainIndexer>(dir / "support", defaults, loop, clock);
        settle(*indexer);
        return indexer;
    }

    // The bound only stops a hang: the largest vault here takes a
    // sanitizer build on a loaded machine over fifteen seconds to index.
    void settle(SecondBrainIndexer& indexer)
    {
        ASSERT_TRUE(loop.runUntil(
            [&] {
                indexer.getDatabaseQueue().sync([] {});
                return loop.pendingCount() == 0 && !indexer.isIndexing();
            },
            10.0 * test::kSlowerBuild));
        indexer.getDatabaseQueue().sync([] {});
        loop.runUntilIdle();
    }

    std::vector<std::vector<std::string>> rows(SecondBrainIndexer& indexer)
    {
        std::vector<std::vector<std::string>> result;
        indexer.getDatabaseQueue().sync([&] {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(indexer.getDatabasePointer(),
                               "SELECT title, content, path, source FROM knowledge_fts ORDER BY path;", -1,
                               &statement, nullptr);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int column = 0; column < 4; ++column) {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                    row.emplace_back(text != nullptr ? text : "");
                }
                // The index keeps no copy of a note file's text: a search reads it from the file.
                if (sqlite3_column_type(statement, 1) == SQLITE_NULL) {
                    row[1] = NoteFolderReader::noteText(row[2], SecondBrainIndexer::maximumFileSize)
                                 .value_or("(unreadable)");
                }
                result.push_back(row);
            }
            sqlite3_finalize(statement);
        });
        return result;
    }

    // The segments FTS5 holds the index in, from its structure record: a
    // search reads each.
    int segments(SecondBrainIndexer& indexer)
    {
        std::string record;
        indexer.getDatabaseQueue().sync([&] {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(indexer.getDatabasePointer(),
                               "SELECT block FROM knowledge_fts_data WHERE id = 10;", -1, &statement,
                               nullptr);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                record.assign(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
            }
            sqlite3_finalize(statement);
        });
        // A cookie of 4 bytes, in newer versions a mark of 4 more, then the
        // number of levels and of segments as varints.
        std::size_t at = record.compare(4, 4, std::string("\xff\x00\x00\x01", 4)) == 0 ? 8 : 4;
        const auto varint = [&] {
            int value = 0;
            while (at < record.size()) {
                const auto byte = static_cast<unsigned char>(record[at++]);
                value = (value << 7) | (byte & 0x7f);
                if ((byte & 0x80) == 0) {
                    break;
                }
            }
            return value;
        };
        varint();
        return record.size() > 4 ? varint() : -1;
    }

    std::vector<std::string> titles(SecondBrainIndexer& indexer)
    {
        std::vector<std::string> result;
        for (const auto& row : rows(indexer)) {
            result.push_back(row[0]);
        }
        return result;
    }

    TempDir dir;
    fs::path notes = dir / "vault";
    fs::path outside = dir / "outside";
    SimClock clock;
    SimMainLoop loop{clock};
    UserDefaults defaults{""};
};

TEST_F(SecondBrainIndexerTest, IndexesTheNoteFilesOfTheTreeOnly)
{
    Log::Capture log;
    auto indexer = makeIndexer();

    EXPECT_THAT(titles(*indexer), UnorderedElementsAre("Weekly Review", "Plan", "Notes", "todo", "inside"));
    EXPECT_EQ(indexer->documentCount(), 5);
    EXPECT_TRUE(indexer->lastIndexedTime().has_value());
    EXPECT_TRUE(fs::exists(dir / "support" / "QuillmarkerKnowledge.db"));

    const auto all = rows(*indexer);
    const auto review =
        std::find_if(all.begin(), all.end(), [](const auto& row) { return row[0] == "Weekly Review"; });
    ASSERT_NE(review, all.end());
    EXPECT_EQ((*review)[1], "Weekly Review Ship the quarterly roadmap.");
    EXPECT_EQ((*review)[2], (notes / "Weekly Review.md").string());
    EXPECT_EQ((*review)[3], "vault");

    EXPECT_TRUE(log.contains("⚠️ Failed to index file " + (notes / "latin1.md").string() + ": "));
    EXPECT_TRUE(log.contains("⚠️ Failed to index file " + (notes / "huge.md").string() + ": "));
    EXPECT_FALSE(log.contains("❌"));
}

TEST_F(SecondBrainIndexerTest, RebuildReplacesRowsAndFollowsTheFolderList)
{
    auto indexer = makeIndexer();
    fs::remove(notes / "projects" / "todo.txt");
    indexer->addFolder(outside.string() + "/");
    settle(*indexer);
    EXPECT_THAT(titles(*indexer),
                UnorderedElementsAre("Weekly Review", "Plan", "Notes", "inside", "elsewhere"));

    indexer->removeFolder(notes.string());
    settle(*indexer);
    EXPECT_THAT(titles(*indexer), ElementsAre("elsewhere"));
    EXPECT_EQ(rows(*indexer)[0][3], "outside");

    indexer->setIndexedFolders({});
    settle(*indexer);
    EXPECT_THAT(titles(*indexer), IsEmpty());
    EXPECT_EQ(indexer->documentCount(), 0);
}

// The new index is written beside the old one before it takes its place.
TEST_F(SecondBrainIndexerTest, ARebuildThatCannotWriteKeepsTheOldIndex)
{
    auto indexer = makeIndexer();
    const auto beside = dir / "support" / "QuillmarkerKnowledge.db-rebuild";
    writeVaultFile(beside / "in the way", "");
    fs::remove(notes / "projects" / "todo.txt");
    {
        Log::Capture log;
        indexer->triggerAsyncReindex();
        settle(*indexer);
        EXPECT_TRUE(log.contains("❌ SQLite FTS Insert Error: "));
    }
    EXPECT_THAT(titles(*indexer), UnorderedElementsAre("Weekly Review", "Plan", "Notes", "todo", "inside"));
    EXPECT_EQ(indexer->documentCount(), 5);

    // What an interrupted rebuild left behind is cleared by the next one.
    fs::remove_all(beside);
    writeVaultFile(beside, "not a database");
    indexer->triggerAsyncReindex();
    settle(*indexer);
    EXPECT_THAT(titles(*indexer), UnorderedElementsAre("Weekly Review", "Plan", "Notes", "inside"));
    EXPECT_EQ(indexer->documentCount(), 4);
    EXPECT_FALSE(fs::exists(beside));
    // The new index is in the database's own file, where the next start finds it.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "support" / "QuillmarkerKnowledge.db").c_str(), &other), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(other, "SELECT COUNT(*) FROM knowledge_fts;", -1, &count, nullptr);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 4);
    sqlite3_finalize(count);
    sqlite3_close(other);
    // And the connection writes to it.
    indexer->indexFileDirectly("direct", "written after the rebuild", "/direct", "s");
    EXPECT_THAT(titles(*indexer), ::testing::Contains("direct"));
}

// Notes last changed an hour ago, as most of a vault's are at a launch.
void ageNotes(const fs::path& folder)
{
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            fs::last_write_time(entry.path(), hourAgo);
        }
    }
}

// A launch over the notes the index was written from keeps the index's file
// and reads no note; any change to the notes, or to what else the index
// holds, has the launch write it again.
TEST_F(SecondBrainIndexerTest, ALaunchKeepsTheIndexOnlyWhileTheNotesAreUnchanged)
{
    const auto database = dir / "support" / "QuillmarkerKnowledge.db";
    const auto fileNumber = [&] {
        struct stat info {};
        return ::stat(database.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    const auto plan = notes / "projects" / "atlas" / "Plan.Org";
    struct Step {
        const char* what;
        std::function<void()> change;
        // Whether the change is an hour old at the launch.
        bool aged;
        bool kept;
        std::vector<std::string> titles;
    };
    const std::vector<std::string> all = {"Weekly Review", "Plan", "Notes", "todo", "inside"};
    const std::vector<std::string> added = {"Weekly Review", "Plan", "Notes", "todo", "inside", "added"};
    const std::vector<std::string> renamed = {"Weekly Review", "Plan", "Notes", "done", "inside"};
    const auto nothing = [] {};
    const std::vector<Step> steps = {
        {"the first launch", nothing, true, false, all},
        {"nothing changed", nothing, false, true, all},
        {"a note edited to the same size, its time set back",
         [&] {
             const auto time = fs::last_write_time(plan);
             writeVaultFile(plan, "Orbit migration plan for the storage layer");
             fs::last_write_time(plan, time);
         },
         false, false, all},
        {"nothing changed since", nothing, false, true, all},
        {"a note added", [&] { writeVaultFile(notes / "added.md", "added note"); }, true, false, added},
        {"a note edited just before the launch",
         [&] { writeVaultFile(notes / "added.md", "added note, edited"); }, false, false, added},
        // A change of the same size within the timestamp's step would not
        // have shown: that launch's index is not kept.
        {"nothing changed after a launch just after a change", nothing, false, false, added},
        {"the edited note an hour old", nothing, true, false, added},
        {"a note removed", [&] { fs::remove(notes / "added.md"); }, true, false, all},
        {"a note renamed",
         [&] { fs::rename(notes / "projects" / "todo.txt", notes / "projects" / "done.txt"); }, true, false,
         renamed},
        {"nothing changed again", nothing, false, true, renamed},
        {"a note written into the index directly",
         [&] { makeIndexer()->indexFileDirectly("direct", "written directly", "/direct", "s"); }, false,
         false, renamed},
        {"another folder listed",
         [&] {
             defaults.set(SecondBrainIndexer::foldersKey,
                          DefaultsValue(std::vector<std::string>{notes.string(), outside.string()}));
         },
         false,
         false,
         {"Weekly Review", "Plan", "Notes", "done", "inside", "elsewhere"}},
        {"nothing changed at last",
         nothing,
         false,
         true,
         {"Weekly Review", "Plan", "Notes", "done", "inside", "elsewhere"}},
    };
    ageNotes(outside);
    auto before = fileNumber();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        if (step.aged) {
            ageNotes(notes);
        }
        Log::Capture log;
        auto indexer = makeIndexer();
        const auto after = fileNumber();
        EXPECT_EQ(after == before, step.kept);
        EXPECT_EQ(log.contains("⚠️ Failed to index file " + (notes / "latin1.md").string()), !step.kept);
        EXPECT_THAT(titles(*indexer), UnorderedElementsAreArray(step.titles));
        EXPECT_EQ(indexer->documentCount(), static_cast<int>(step.titles.size()));
        KnowledgeSuggestionEngine engine(*indexer);
        EXPECT_EQ(engine.search("storage layer migrat").size(), 1u);
        // The edit of the same size is in the index from its launch on.
        EXPECT_EQ(engine.search("orbit migration plan").size(), &step < &steps[2] ? 0u : 1u);
        before = after;
    }
}

// The index holds the text of the user's notes: its folder and every file of
// it are the user's alone, as those of the rules database are, through
// rebuilds too. (The test main sets umask 022.)
TEST_F(SecondBrainIndexerTest, TheIndexAndItsJournalArePrivate)
{
    const fs::path folder = dir / "support";
    const fs::path file = folder / "QuillmarkerKnowledge.db";
    const fs::path journal = file.string() + "-journal";
    {
        const auto indexer = makeIndexer();
        EXPECT_EQ(file::permissions(folder), 0700u);
        EXPECT_EQ(file::permissions(file), 0600u);
        indexer->getDatabaseQueue().sync([&] {
            sqlite3* db = indexer->getDatabasePointer();
            ASSERT_EQ(
                sqlite3_exec(db,
                             "BEGIN IMMEDIATE; INSERT INTO knowledge_fts (title, content, path, source) "
                             "VALUES ('t', 'pin 4711', '/p', 's');",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
            EXPECT_EQ(file::permissions(journal), 0600u);
            ASSERT_EQ(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
        });
        indexer->triggerAsyncReindex();
        settle(*indexer);
        EXPECT_EQ(file::permissions(file), 0600u) << "after a rebuild";
    }
    // Left wider by an earlier version: tightened at the next start.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    writeVaultFile(journal, "");
    ASSERT_EQ(::chmod(journal.c_str(), 0644), 0);
    const auto indexer = makeIndexer();
    EXPECT_EQ(file::permissions(folder), 0700u);
    EXPECT_EQ(file::permissions(file), 0600u);
    EXPECT_EQ(file::permissions(journal).value_or(0600), 0600u);
}

TEST_F(SecondBrainIndexerTest, TildeFoldersAreExpandedAndAddedOnce)
{
    const fs::path home = std::getenv("HOME");
    writeVaultFile(home / "kb-notes" / "home note.md", "kept under home");
    defaults.set(SecondBrainIndexer::foldersKey, DefaultsValue(std::vector<std::string>{}));
    auto indexer = makeIndexer();

    indexer->addFolder("~/kb-notes");
    indexer->addFolder("~/kb-notes");
    EXPECT_THAT(*defaults.stringArrayForKey(SecondBrainIndexer::foldersKey),
                ElementsAre((home / "kb-notes").string()));
    settle(*indexer);
    EXPECT_THAT(titles(*indexer), ElementsAre("home note"));

    // An entry written by hand with "~" is expanded when read.
    defaults.set(SecondBrainIndexer::foldersKey, DefaultsValue(std::vector<std::string>{"~/kb-notes"}));
    indexer->triggerAsyncReindex();
    settle(*indexer);
    EXPECT_THAT(titles(*indexer), ElementsAre("home note"));

    indexer->removeFolder("~/not-listed");
    EXPECT_EQ(loop.pendingCount(), 0u);
    fs::remove_all(home / "kb-notes");
}

TEST_F(SecondBrainIndexerTest, AReindexAskedWhileOneIsPendingDoesNothing)
{
    auto indexer = makeIndexer();
    // Hold the queue so the first request stays pending while more arrive.
    std::promise<void> release;
    indexer->getDatabaseQueue().async([future = release.get_future().share()] { future.wait(); });
    Log::Capture log;
    indexer->triggerAsyncReindex();
    indexer->triggerAsyncReindex();
    loop.runUntilIdle();
    EXPECT_TRUE(indexer->isIndexing());
    indexer->triggerAsyncReindex();
    release.set_value();
    settle(*indexer);
    // One rebuild ran: one warning for each unreadable file, not two.
    EXPECT_EQ(log.count("⚠️ Failed to index file " + (notes / "latin1.md").string()), 1u);
    EXPECT_EQ(indexer->documentCount(), 5);
}

TEST_F(SecondBrainIndexerTest, WithoutASupportFolderNothingIsStoredOrFound)
{
    Log::Capture log;
    SecondBrainIndexer indexer(std::nullopt, defaults, loop, clock);
    settle(indexer);
    EXPECT_TRUE(log.contains("❌ SQLite Error: Application support directory not found."));
    EXPECT_EQ(indexer.getDatabasePointer(), nullptr);
    EXPECT_EQ(indexer.documentCount(), 0);
    KnowledgeSuggestionEngine engine(indexer);
    EXPECT_THAT(engine.search("weekly review roadmap"), IsEmpty());
}

TEST_F(SecondBrainIndexerTest, SearchFindsPassagesBestFirst)
{
    auto indexer = makeIndexer();
    KnowledgeSuggestionEngine engine(*indexer);

    const auto hits = engine.search("storage layer migrat");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].title, "Plan");
    EXPECT_EQ(hits[0].snippet, "Atlas migration plan for the storage layer");
    EXPECT_EQ(hits[0].filePath, (notes / "projects" / "atlas" / "Plan.Org").string());
    EXPECT_EQ(hits[0].sourceName, "vault");

    // The porter stemmer: "meetings" finds "Meeting".
    EXPECT_EQ(engine.search("meetings about zeppelin").size(), 1u);
    // Not in any indexed note (only in skipped ones).
    EXPECT_THAT(engine.search("zeppelin hidden folder"), IsEmpty());
    // Fewer than three words: nothing.
    EXPECT_THAT(engine.search("storage layer"), IsEmpty());
    // Operator words stay words and never break the query.
    EXPECT_THAT(engine.search("storage AND OR NOT"), IsEmpty());
    EXPECT_THAT(engine.search("NEAR( \"storage layer"), IsEmpty());

    const auto again = engine.search("storage layer migrat");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0], hits[0]);
}

// Snippets are cut from the note files: a file changed or gone since the
// rebuild keeps its hit until the next one, its snippet what the file still
// holds of the search.
TEST_F(SecondBrainIndexerTest, SnippetsFollowTheFilesUntilTheNextRebuild)
{
    writeVaultFile(notes / "Second Plan.md", "Atlas migration plan, second storage layer draft");
    auto indexer = makeIndexer();
    KnowledgeSuggestionEngine engine(*indexer);
    const auto snippets = [&] {
        std::map<std::string, std::string> byPath;
        for (const auto& hit : engine.search("storage layer migrat")) {
            byPath[hit.filePath] = hit.snippet;
        }
        return byPath;
    };
    const auto plan = (notes / "projects" / "atlas" / "Plan.Org").string();
    const auto second = (notes / "Second Plan.md").string();
    using Snippets = std::map<std::string, std::string>;
    EXPECT_EQ(snippets(), (Snippets{{plan, "Atlas migration plan for the storage layer"},
                                    {second, "Atlas migration plan, second storage layer draft"}}));

    writeVaultFile(plan, "Atlas migration plan for the new storage layer");
    writeVaultFile(second, "Nothing about it any more");
    EXPECT_EQ(snippets(), (Snippets{{plan, "Atlas migration plan for the new storage layer"}, {second, ""}}));

    fs::remove(plan);
    EXPECT_EQ(snippets(), (Snippets{{plan, ""}, {second, ""}}));

    indexer->triggerAsyncReindex();
    settle(*indexer);
    EXPECT_THAT(snippets(), IsEmpty());
}

// A vault whose index FTS5 writes out in several parts as the notes go in:
// a search after the rebuild reads one segment, the file keeps no pages of
// the parts merged, and notes written directly later are merged into few as
// they come.
TEST_F(SecondBrainIndexerTest, ARebuildLeavesOneSegmentAndDirectWritesAreMerged)
{
    // Hundreds of thousands of words of their own: some MiB of index.
    for (int note = 0; note < 150; ++note) {
        std::string text;
        for (int word = 0; word < 3000; ++word) {
            text += fmt::format("w{}x{} ", note, word);
        }
        writeVaultFile(notes / "many" / fmt::format("note {}.md", note), text + "zeppelin");
    }
    auto indexer = makeIndexer();
    EXPECT_EQ(indexer->documentCount(), 155);
    EXPECT_EQ(segments(*indexer), 1);
    int freePages = -1;
    indexer->getDatabaseQueue().sync([&] {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(indexer->getDatabasePointer(), "PRAGMA freelist_count;", -1, &statement, nullptr);
        if (sqlite3_step(statement) == SQLITE_ROW) {
            freePages = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    });
    EXPECT_EQ(freePages, 0);
    KnowledgeSuggestionEngine engine(*indexer);
    const auto hits = engine.search("w17x2999 w17x0 zeppelin");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].title, "note 17");

    for (int i = 0; i < 24; ++i) {
        indexer->indexFileDirectly(fmt::format("direct {}", i), fmt::format("direct word{}", i),
                                   fmt::format("/direct{}", i), "s");
    }
    EXPECT_LE(segments(*indexer), 16);
    EXPECT_EQ(engine.search("direct word23 direct").size(), 1u);
}

// A note written directly adds to the prefix counts of the words of many
// notes, some hundreds of rows for a real note: all of it is one commit,
// synced to the disk once, rather than one commit per row.
TEST_F(SecondBrainIndexerTest, ANoteWrittenDirectlyIsOneCommit)
{
    for (int note = 0; note < 70; ++note) {
        writeVaultFile(notes / "common" / fmt::format("note {}.md", note),
                       "the quarterly review of the atlas storage budget");
    }
    auto indexer = makeIndexer();
    const auto parts = [&] {
        std::int64_t count = -1;
        indexer->getDatabaseQueue().sync([&] {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(indexer->getDatabasePointer(),
                               "SELECT COUNT(*) FROM knowledge_prefixes WHERE prefix = 'qua';", -1,
                               &statement, nullptr);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                count = sqlite3_column_int64(statement, 0);
            }
            sqlite3_finalize(statement);
        });
        return count;
    };
    ASSERT_EQ(parts(), 1);
    int commits = 0;
    indexer->getDatabaseQueue().sync([&] {
        sqlite3_commit_hook(
            indexer->getDatabasePointer(),
            [](void* counted) {
                ++*static_cast<int*>(counted);
                return 0;
            },
            &commits);
    });
    indexer->indexFileDirectly("direct", "the quarterly atlas budget", "/direct", "s");
    indexer->getDatabaseQueue().sync(
        [&] { sqlite3_commit_hook(indexer->getDatabasePointer(), nullptr, nullptr); });
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(parts(), 2);
    KnowledgeSuggestionEngine engine(*indexer);
    EXPECT_THAT(engine.search("qua atlas budget"), ::testing::SizeIs(3));
}

TEST_F(SecondBrainIndexerTest, SearchRanksAndCapsAtThree)
{
    auto indexer = makeIndexer();
    for (int i = 0; i < 5; ++i) {
        indexer->indexFileDirectly("filler " + std::to_string(i), "alpha beta gamma filler text here",
                                   "/p" + std::to_string(i), "s");
    }
    indexer->indexFileDirectly("best", "alpha beta gamma alpha beta gamma", "/best", "s");
    KnowledgeSuggestionEngine engine(*indexer);
    const auto hits = engine.search("alpha beta gamma");
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].title, "best");
}

struct StripCase {
    const char* input;
    const char* stored;
};

class StripMarkdownTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripMarkdownTest, StoresOneLine)
{
    EXPECT_EQ(SecondBrainIndexer::stripMarkdown(GetParam().input), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StripMarkdownTest,
    ::testing::Values(StripCase{"# Title\n\nSome **bold** and _it_ text with [a link](notes.md)",
                                "Title Some bold and it text with a link"},
                      StripCase{"intro\n## Part", "intro ## Part"},
                      StripCase{"![diagram](img.png)", "!diagram"}, StripCase{"![](img.png)", ""},
                      StripCase{"file_name", "filename"}, StripCase{"**__**", ""},
                      StripCase{"  a\t\tb\r\n\nc  ", "a b c"},
                      StripCase{"###   Deep heading\ntext", "Deep heading text"},
                      StripCase{"[x](a) and [y](b)", "x and y"}, StripCase{"[]()", "[]()"},
                      StripCase{"réunion *équipe*", "réunion équipe"}));

struct QueryCase {
    const char* text;
    const char* query;
};

class CleanQueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(CleanQueryTest, QuotesEachWordAsAPrefix)
{
    EXPECT_EQ(KnowledgeSuggestionEngine::cleanFTSQuery(GetParam().text), GetParam().query);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CleanQueryTest,
    ::testing::Values(QueryCase{"a b c", ""},
                      QueryCase{"Plan the Q3-review, please!", R"("Plan"* "the"* "Q3"* "review"* "please"*)"},
                      QueryCase{"e-mail to Bob", R"("mail"* "to"* "Bob"*)"},
                      QueryCase{"don't forget milk", R"("don"* "forget"* "milk"*)"},
                      QueryCase{"réunion équipe demain", R"("réunion"* "équipe"* "demain"*)"},
                      QueryCase{"cats AND dogs", R"("cats"* "AND"* "dogs"*)"},
                      QueryCase{"\"quoted\" (x)", R"("quoted"*)"}));

}  // namespace
}  // namespace qm::test
