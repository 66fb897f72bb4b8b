#include "knowledge/SecondBrainIndexer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/SqliteStatement.h"
#include "knowledge/Fts5Api.h"
#include "knowledge/MarkdownText.h"
#include "knowledge/NoteFolderFingerprint.h"
#include "knowledge/NoteFolderReader.h"
#include "knowledge/NotePrefixes.h"
#include "knowledge/NoteTokenizer.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MainLoop.h"
#include "platform/storage/UserDefaults.h"

namespace qm {

namespace {

namespace fs = std::filesystem;

constexpr const char* insertNoteSql =
    "INSERT INTO knowledge_notes (id, title, content, path, source) VALUES (?, ?, ?, ?, ?);";
constexpr const char* insertIndexSql =
    "INSERT INTO knowledge_fts (rowid, title, content, path, source) VALUES (?, ?, ?, ?, ?);";

void makePrivate(const fs::path& file)
{
    if (const std::error_code error = file::createPrivateDatabaseFiles(file)) {
        // SQLite reports the file it cannot open; this says why it is not private.
        Log::print(
            fmt::format("❌ SQLite Error: Could not make {} private: {}", file.string(), error.message()));
    }
}

// Writes the file's (or folder's) data through to the disk.
std::error_code syncFile(const fs::path& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return {errno, std::generic_category()};
    }
    const int result = ::fsync(descriptor);
    const int error = errno;
    ::close(descriptor);
    return result == 0 ? std::error_code() : std::error_code(error, std::generic_category());
}

// Every statement on a connection of the index runs on the database queue,
// one at a time: SQLite need not take the connection's lock on each call, and
// FTS5 makes many calls for each row it reads or writes.
constexpr int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

// What else than the note files an index depends on: an index written by a
// build that stores or tokenizes otherwise must not be kept. Change it with
// any change to what a rebuild writes.
constexpr std::string_view indexLayout = "knowledge index 1: porter unicode61, prefixes 2 3 of 64 notes";

// The fingerprint of the note folders now; absent when one of the notes was
// changed too recently to tell from a later change. The file system's own
// clock says when now is: `stamp` is a file of ours, its times set to now.
std::optional<std::string> vaultFingerprint(const std::vector<std::string>& folders, const fs::path& stamp)
{
    struct stat info {};
    if (::utimensat(AT_FDCWD, stamp.c_str(), nullptr, 0) != 0 || ::stat(stamp.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Timestamps move in steps of up to a few milliseconds, and a clock
    // may be set back a little: a second is well clear of both.
    timespec settled = info.st_mtim;
    settled.tv_sec -= 1;
    return NoteFolderFingerprint::of(folders, indexLayout, settled);
}

// FTS5's own merge settings, for the writes after a rebuild.
constexpr int defaultAutomerge = 4;
constexpr int defaultCrisisMerge = 16;
// Below FTS5's limit of segments in an index: a rebuild writes one segment
// per few MiB of index, some hundreds for the largest vaults, and merges
// them at its end.
constexpr int unmergedSegments = 1900;

bool setIndexOption(sqlite3* db, const char* option, int value)
{
    SqliteStatement statement(db, "INSERT INTO knowledge_fts(knowledge_fts, rank) VALUES(?, ?);");
    statement.bindText(1, option);
    statement.bindInt(2, value);
    return statement.run();
}

// Tokenizing runs beside the walk and the writer; a few threads keep the
// writer busy without taking the whole machine at launch.
unsigned tokenizingThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 2 ? cores - 2 : 1u, 1u, 3u);
}

}  // namespace

SecondBrainIndexer::SecondBrainIndexer(std::optional<std::filesystem::path> appDataFolder,
                                       UserDefaults& defaults, MainLoop& mainLoop, const Clock& clock)
    : defaults_(defaults), mainLoop_(mainLoop), clock_(clock)
{
    openDatabase(appDataFolder);
    dbQueue_.sync([this] { createTable(db_); });
    dbQueue_.sync([this] { updateDocumentCount(); });
    triggerAsyncReindex();
}

SecondBrainIndexer::~SecondBrainIndexer()
{
    // Let queued rebuilds and searches finish before the connection goes.
    dbQueue_.sync([this] {
        insertStatement_.reset();
        ranking_.release();
    });
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);
    }
}

void SecondBrainIndexer::openDatabase(const std::optional<std::filesystem::path>& appDataFolder)
{
    if (!appDataFolder) {
        Log::print("❌ SQLite Error: Application support directory not found.");
        return;
    }
    // The index holds the text of the user's notes: like the rules database,
    // its folder and every file of it are the user's alone.
    if (const std::error_code error = file::createPrivateFolder(*appDataFolder)) {
        Log::print(fmt::format("❌ SQLite Error: Could not create the folder {}: {}", appDataFolder->string(),
                               error.message()));
    }
    const auto file = *appDataFolder / "QuillmarkerKnowledge.db";
    Log::print(fmt::format("📁 QuillmarkerKnowledge.db Path: {}", file.string()));
    db_ = openFile(file);
    ranking_.install(db_);
}

sqlite3* SecondBrainIndexer::openFile(const std::filesystem::path& file)
{
    makePrivate(file);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, openFlags, nullptr) == SQLITE_OK) {
        databaseFile_ = file;
    } else {
        Log::print(
            "❌ SQLite Error: Failed to open QuillmarkerKnowledge.db. Falling back to in-memory database.");
        sqlite3_close(db);
        db = nullptr;
        databaseFile_.reset();
        sqlite3_open_v2(":memory:", &db, openFlags, nullptr);
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

bool SecondBrainIndexer::createTable(sqlite3* db)
{
    if (db == nullptr) {
        return false;
    }
    char* error = nullptr;
    // Every typed word is searched as a prefix. The two- and three-letter
    // ones people type most ("of", "the", "and") begin many words, in nearly
    // every note: a search reads them from the counts of knowledge_prefixes,
    // which the rebuild writes beside this table, rather than from FTS5
    // prefix indexes, which cost a rebuild more than the words themselves.
    // The table is made afresh by every rebuild; an index made with other
    // options is not kept at a launch, as indexLayout differs.
    //
    // The index keeps no copy of a note file's text: its rows in
    // knowledge_notes hold the title, path and source, and a search cuts its
    // snippets from the files. The copy cost a rebuild a fifth of its time
    // and made up half the database. A note written directly keeps its text
    // there, as it has no file.
    const char* statement = "CREATE TABLE IF NOT EXISTS knowledge_notes (\n"
                            "    id INTEGER PRIMARY KEY, title TEXT, content TEXT, path TEXT, source TEXT\n"
                            ");\n"
                            "CREATE VIRTUAL TABLE IF NOT EXISTS knowledge_fts USING fts5(\n"
                            "    title, content, path, source, tokenize='porter unicode61',\n"
                            "    content='knowledge_notes', content_rowid='id'\n"
                            ");";
    const bool created = sqlite3_exec(db, statement, nullptr, nullptr, &error) == SQLITE_OK;
    if (!created && error != nullptr) {
        Log::print(fmt::format("❌ SQLite FTS5 Error: {}", error));
    }
    sqlite3_free(error);
    return created;
}

std::vector<std::string> SecondBrainIndexer::indexedFolders() const
{
    auto folders = defaults_.stringArrayForKey(foldersKey).value_or(std::vector<std::string>{});
    for (auto& folder : folders) {
        folder = paths::expandTilde(folder);
    }
    return folders;
}

void SecondBrainIndexer::setIndexedFolders(const std::vector<std::string>& folders)
{
    defaults_.set(foldersKey, DefaultsValue(folders));
    triggerAsyncReindex();
}

void SecondBrainIndexer::addFolder(const std::string& path)
{
    const auto expanded = paths::expandTilde(path);
    auto folders = defaults_.stringArrayForKey(foldersKey).value_or(std::vector<std::string>{});
    if (std::find(folders.begin(), folders.end(), expanded) != folders.end()) {
        return;
    }
    folders.push_back(expanded);
    setIndexedFolders(folders);
}

void SecondBrainIndexer::removeFolder(const std::string& path)
{
    const auto expanded = paths::expandTilde(path);
    auto folders = defaults_.stringArrayForKey(foldersKey).value_or(std::vector<std::string>{});
    const auto found = std::find(folders.begin(), folders.end(), expanded);
    if (found == folders.end()) {
        return;
    }
    folders.erase(found);
    setIndexedFolders(folders);
}

void SecondBrainIndexer::triggerAsyncReindex()
{
    bool expected = false;
    if (!rebuildScheduled_.compare_exchange_strong(expected, true)) {
        return;
    }
    const auto alive = alive_.watch();
    mainLoop_.post([this, alive] {
        if (alive) {
            isIndexing_ = true;
        }
    });
    dbQueue_.async([this, alive] {
        rebuildIndex();
        // A rebuild's threads allocate and free tens of MiB in a burst, and
        // the allocator would keep what they freed, scattered between what
        // stays, for as long as the program runs.
        malloc_trim(0);
        const auto finished = clock_.now();
        mainLoop_.post([this, alive, finished] {
            if (!alive) {
                return;
            }
            isIndexing_ = false;
            lastIndexedTime_ = finished;
            rebuildScheduled_.store(false);
            // The count is published from the queue; the main loop never waits on it.
            dbQueue_.async([this] { updateDocumentCount(); });
        });
    });
}

void SecondBrainIndexer::rebuildIndex()
{
    if (db_ == nullptr) {
        return;
    }
    const auto folders = indexedFolders();
    // The new index is written whole into a database of its own and then takes
    // the old one's place in one step, so a search sees the old index or the
    // new one. Emptying the old table in place would cost more than writing
    // the new one: every page of it is read to be freed, and each freed page
    // is copied to the rollback journal before a new row reuses it.
    const auto beside = databaseFile_ ? databaseFile_->string() + "-rebuild" : std::string(":memory:");
    std::error_code ignored;
    if (databaseFile_) {
        // Left by a rebuild that never finished.
        fs::remove(beside, ignored);
        // It takes the index's place, mode and all.
        makePrivate(beside);
    }
    // A launch over the notes the index was written from keeps it.
    const auto fingerprint = databaseFile_ ? vaultFingerprint(folders, beside) : std::nullopt;
    if (fingerprint && fingerprint == NoteFolderFingerprint::stored(db_)) {
        fs::remove(beside, ignored);
        ranking_.prepare();
        return;
    }
    // The files are read from here on, while the notes before them are written.
    NoteFolderReader reader(folders, maximumFileSize);
    sqlite3* fresh = nullptr;
    bool written = sqlite3_open_v2(beside.c_str(), &fresh, openFlags, nullptr) == SQLITE_OK;
    // Until the rename the new file is no one's index: a crash leaves the old
    // one, whatever state this file is in. So it keeps no journal and is not
    // synced write by write, only once, whole, before it takes the old one's
    // place. The merge at the end leaves the pages of the segments it merged
    // free, about a quarter of the file: the file gives them back as the
    // rebuild commits, before the rename.
    if (written && databaseFile_) {
        written =
            sqlite3_exec(fresh,
                         "PRAGMA auto_vacuum = FULL; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    {
        // Only on the private file: its connection is closed before this goes.
        std::optional<NoteTokenizer> tokenizer;
        if (written && databaseFile_) {
            tokenizer.emplace(fresh, reader, tokenizingThreads());
        }
        // The table is made in the same transaction as its rows.
        written = written && sqlite3_exec(fresh, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK &&
                  createTable(fresh);
        // FTS5 gathers this much of the index in memory before it writes it
        // out as a segment; its hash takes about twice the figure. The
        // segments are not merged while the notes go in, but once, all into
        // one, after the last: each is read and written once more, where
        // merging them as they came rewrote them at every level, and a
        // search reads one segment. A larger hash, for fewer merges, was
        // most of a rebuild's memory.
        written = written && setIndexOption(fresh, "hashsize", 4 * 1024 * 1024) &&
                  setIndexOption(fresh, "automerge", 0) &&
                  setIndexOption(fresh, "crisismerge", unmergedSegments);
        if (written) {
            Inserts insert(fresh);
            bool inserted = true;
            if (tokenizer) {
                while (const IndexedNote* note = tokenizer->next()) {
                    inserted = insertRow(insert, *note, tokenizer->rowid(), false) && inserted;
                }
            } else {
                while (auto note = reader.next()) {
                    inserted = insertRow(insert, *note, std::nullopt, false) && inserted;
                }
            }
            // All into one; the notes written directly later are merged as
            // they come, as FTS5 does by default. An index whose merge
            // failed is not kept: with no journal, a failed statement may
            // have left it half written. Before the prefix counts: the merge
            // first writes out the index FTS5 still holds in memory (some
            // MiB), and the counts then take memory that has let go rather
            // than more beside it.
            written = sqlite3_exec(fresh, "INSERT INTO knowledge_fts(knowledge_fts) VALUES('optimize');",
                                   nullptr, nullptr, nullptr) == SQLITE_OK &&
                      setIndexOption(fresh, "automerge", defaultAutomerge) &&
                      setIndexOption(fresh, "crisismerge", defaultCrisisMerge);
            // Without its counts a search reads the short prefixes from the
            // index itself, slower but the same; counts of a note that is
            // not there would be wrong.
            if (written && tokenizer) {
                inserted = inserted && tokenizer->writePrefixes(fresh);
            }
            // An index short of a note, or of its counts, is written again
            // at the next launch.
            if (written && inserted && fingerprint) {
                NoteFolderFingerprint::store(fresh, *fingerprint);
            }
        }
        written = written && sqlite3_exec(fresh, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!written) {
            Log::print(fmt::format("❌ SQLite FTS Insert Error: {}", sqlite3_errmsg(fresh)));
        }
        if (tokenizer) {
            // A worker still starting would make its tokenizer through the
            // connection's FTS5 after the close had freed it.
            tokenizer->stop();
        }
        if (databaseFile_) {
            // SQLite will not write through a connection whose file has been
            // moved: the index is opened again under its own name below.
            sqlite3_close_v2(fresh);
            fresh = nullptr;
        }
    }
    if (written && databaseFile_) {
        if (const auto error = syncFile(beside)) {
            Log::print(fmt::format("❌ SQLite FTS Insert Error: {}", error.message()));
            written = false;
        } else if (std::rename(beside.c_str(), databaseFile_->c_str()) != 0) {
            Log::print(fmt::format("❌ SQLite FTS Insert Error: {}", std::strerror(errno)));
            written = false;
        } else {
            // The rename itself lasts once the folder is synced; a failure
            // leaves the old index or the new one, both whole.
            syncFile(databaseFile_->parent_path());
        }
    }
    if (!written) {
        // The old index stays.
        sqlite3_close_v2(fresh);
        if (databaseFile_) {
            fs::remove(beside, ignored);
        }
        return;
    }
    if (databaseFile_) {
        fresh = openFile(*databaseFile_);
        if (!databaseFile_) {
            createTable(fresh);
        }
    } else {
        sqlite3_busy_timeout(fresh, 5000);
    }
    insertStatement_.reset();
    ranking_.release();
    sqlite3_close_v2(db_);
    db_ = fresh;
    if (ranking_.install(db_)) {
        ranking_.prepare();
    }
}

void SecondBrainIndexer::indexFileDirectly(const std::string& title, const std::string& content,
                                           const std::string& path, const std::string& source)
{
    dbQueue_.sync([&] { insertDoc(title, content, path, source); });
}

void SecondBrainIndexer::insertDoc(const std::string& title, const std::string& content,
                                   const std::string& path, const std::string& source)
{
    // Prepared once for the connection; a rebuild brings a new connection.
    if (!insertStatement_) {
        insertStatement_ = std::make_unique<Inserts>(db_);
    }
    if (!insertStatement_->note || !insertStatement_->index) {
        insertStatement_.reset();
        return;
    }
    // One transaction for the note's row, its index entry and its prefix
    // counts: each statement alone was a commit of its own, synced to the
    // disk, and the counts of a note are hundreds of rows, which took
    // seconds per note. A note is written whole or not at all.
    if (sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Log::print(fmt::format("❌ SQLite FTS Insert Error: {}", sqlite3_errmsg(db_)));
        return;
    }
    const bool written = insertDocRows(IndexedNote{title, content, path, source});
    if (!written || sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        if (written) {
            Log::print(fmt::format("❌ SQLite FTS Insert Error: {}", sqlite3_errmsg(db_)));
        }
        sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
}

bool SecondBrainIndexer::insertDocRows(const IndexedNote& note)
{
    // A note with no file: the next launch writes the index from the files
    // alone, without it, as it did before the fingerprint kept an index.
    NoteFolderFingerprint::forget(db_);
    if (!insertRow(*insertStatement_, note, std::nullopt, true)) {
        return false;
    }
    if (!NotePrefixes::exists(db_)) {
        return true;
    }
    // The prefix counts follow the rows.
    const IndexTokenizer tokenizer(db_);
    NotePrefixes::Counter counter;
    std::vector<std::string> tokens;
    bool counted = static_cast<bool>(tokenizer);
    for (const auto* text : {&note.title, &note.content, &note.path, &note.source}) {
        counted =
            counted && tokenizer.tokenize(*text, FTS5_TOKENIZE_DOCUMENT,
                                          [&](std::string_view token, int) { tokens.emplace_back(token); });
    }
    for (const auto& token : tokens) {
        counter.add(token);
    }
    std::vector<NotePrefixes::Lists> lists(1);
    lists.front().add(sqlite3_last_insert_rowid(db_), counter.take());
    if (!counted || !NotePrefixes::Lists::write(db_, lists, NotePrefixes::Lists::Rows::added)) {
        // Counts that miss a note would find too little: the search reads
        // the index itself instead.
        return sqlite3_exec(db_, "DROP TABLE IF EXISTS knowledge_prefixes;", nullptr, nullptr, nullptr) ==
               SQLITE_OK;
    }
    return true;
}

SecondBrainIndexer::Inserts::Inserts(sqlite3* db) : note(db, insertNoteSql), index(db, insertIndexSql) {}

bool SecondBrainIndexer::insertRow(Inserts& inserts, const IndexedNote& note,
                                   std::optional<std::int64_t> rowid, bool keepContent)
{
    // The note outlives the steps, and the texts are bound again before the
    // next ones: SQLite reads them in place instead of copying every note.
    const auto bind = [&](SqliteStatement& statement, bool withContent) {
        int index = 2;
        for (const auto* value : {&note.title, &note.content, &note.path, &note.source}) {
            if (value == &note.content && !withContent) {
                statement.bindNull(index++);
            } else {
                sqlite3_bind_text64(statement.handle(), index++, value->data(), value->size(), SQLITE_STATIC,
                                    SQLITE_UTF8);
            }
        }
    };
    const auto run = [](SqliteStatement& statement) {
        const bool ran = statement.run();
        if (!ran) {
            Log::print(fmt::format("❌ SQLite FTS Insert Error: {}", statement.errorMessage()));
        }
        statement.reset();
        sqlite3_clear_bindings(statement.handle());
        return ran;
    };
    if (rowid) {
        inserts.note.bindInt(1, *rowid);
    }
    bind(inserts.note, keepContent);
    if (!run(inserts.note)) {
        return false;
    }
    inserts.index.bindInt(1, sqlite3_last_insert_rowid(sqlite3_db_handle(inserts.index.handle())));
    bind(inserts.index, true);
    return run(inserts.index);
}

void SecondBrainIndexer::updateDocumentCount()
{
    int count = 0;
    // FTS5 keeps one row per document in its docsize table: counting those
    // reads a few pages, where counting knowledge_fts itself reads every
    // note's whole text.
    SqliteStatement statement(db_, "SELECT COUNT(*) FROM knowledge_fts_docsize;");
    if (statement.step() == SqliteStatement::Step::row) {
        count = static_cast<int>(statement.columnInt(0));
    }
    const auto alive = alive_.watch();
    mainLoop_.post([this, alive, count] {
        if (alive) {
            documentCount_ = count;
        }
    });
}

std::string SecondBrainIndexer::stripMarkdown(const std::string& text)
{
    return markdown::strippedToOneLine(text);
}

}  // namespace qm
