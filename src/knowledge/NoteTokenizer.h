#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "knowledge/NoteFolderReader.h"
#include "knowledge/NotePrefixes.h"

struct sqlite3;

namespace qm {

// Tokenizes the notes' contents for a rebuild on worker threads, ahead of the
// connection that writes them, and hands each note's tokens to FTS5 when the
// note is inserted. Tokenizing is most of what an insert costs and FTS5 does
// it on the writing thread; here the writer only files the tokens.
//
// The tokens are the index's own: they come from the same "porter unicode61"
// tokenizer, which this class stands in for on the rebuild's connection only
// (registered under the same name, so the table's definition stays as it
// is). A text it has no tokens for (a title, a path) is tokenized there as
// before. Notes come out in the reader's order, numbered from 1: the rowid
// each must be written under.
//
// The workers also count each note's short prefixes (NotePrefixes) from
// the same tokens, those of every column.
class NoteTokenizer {
public:
    // Registers the stand-in on `db`, before the table is made there; `db`
    // must be closed between stop() and the end of this. Without an FTS5
    // interface the notes pass through and FTS5 tokenizes them itself.
    NoteTokenizer(sqlite3* db, NoteFolderReader& reader, unsigned workers);
    ~NoteTokenizer();
    NoteTokenizer(const NoteTokenizer&) = delete;
    NoteTokenizer& operator=(const NoteTokenizer&) = delete;

    // The next note, valid until the next call; its content's tokens stand
    // ready for the insert that follows. Null once the reader is done.
    const IndexedNote* next();
    // The rowid the note next() gave must be written under.
    std::int64_t rowid() const { return rowid_; }

    // Once next() has given null: makes the prefix table and writes the
    // counts of every note given into it, in the writer's transaction. False
    // (and no table) when some note's prefixes were not counted. The counts
    // the workers gathered past a few MiB were filed on the way, by next().
    bool writePrefixes(sqlite3* db);

    // Ends the workers and waits for them. Each makes and ends a tokenizer of
    // the connection's FTS5 as it starts and stops: the connection is closed
    // only after this. The destructor calls it too.
    void stop();

    struct Token {
        std::uint32_t offset;  // into the note's token bytes
        int length;
        int flags;
        int start;
        int end;
    };
    struct Tokens {
        std::string bytes;
        std::vector<Token> list;
    };
    struct Tokenized {
        IndexedNote note;
        Tokens tokens;
        bool complete = false;  // false when tokenizing failed: FTS5 does it
    };

    // For the stand-in: the tokens of `text` when it is the content of the
    // note being written.
    const Tokens* tokensFor(const char* text, int length) const;

private:
    void work(NotePrefixes::Lists& prefixes);

    NoteFolderReader& reader_;
    // The writer's connection: the runs spilled are filed there.
    sqlite3* db_;
    struct Interface;
    std::unique_ptr<Interface> interface_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, std::optional<Tokenized>> done_;  // absent: the end
    std::uint64_t taken_ = 0;
    std::uint64_t handed_ = 0;
    bool readerFinished_ = false;
    bool stopping_ = false;
    std::optional<Tokenized> current_;
    std::vector<Tokenized> spent_;
    std::int64_t rowid_ = 0;
    // One per worker: each adds its notes' counts to its own.
    std::vector<NotePrefixes::Lists> prefixes_;
    // Runs the workers took out of their lists, for the writer to file.
    std::vector<NotePrefixes::Lists::Runs> spills_;
    bool prefixesCounted_ = true;
    // Without the stand-in: the notes as the reader gives them.
    std::optional<IndexedNote> passing_;
    std::vector<std::thread> workers_;
};

}  // namespace qm
