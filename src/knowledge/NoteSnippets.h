#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace qm {

class IndexTokenizer;
class SqliteStatement;

// Gives a note of the knowledge index with its snippet for a search, as the
// index's own snippet() gives it, without evaluating the search over the
// whole index once more. FTS5 cuts a snippet from the note's text and the
// search's instances in that note alone; but asked on the index, it first
// sets the whole search up again, and a word typed as a prefix that has no
// prefix index of its own is merged from every word that begins with it, in
// every note. Here the note's text (read from its file: the index keeps no
// copy) is tokenized as the index tokenizes it, and the search's instances
// are the tokens its words begin; for a search of another shape it goes into
// a table of one row, defined as the index is, and the snippet is cut there.
//
// The snippet is FTS5's snippet(knowledge_fts, 1, '', '', '...', 25), cut by
// a function of its own: snippet() scores a window at every instance of the
// search in the note by walking all the note's instances, and a line of
// common words has hundreds of instances in a long note.
//
// One per index connection, used on that connection's queue only.
class NoteSnippets {
public:
    struct Note {
        std::string title;
        std::string snippet;
        std::string path;
        std::string source;
    };

    // The snippet function's SQL name: "knowledge_snippet(knowledge_fts)".
    static constexpr const char* functionName = "knowledge_snippet";
    // Registers the snippet function on `db`; false without an FTS5 interface.
    static bool install(sqlite3* db);

    // Note files larger than `maximumFileSize` are not read.
    explicit NoteSnippets(std::uintmax_t maximumFileSize);
    ~NoteSnippets();
    NoteSnippets(const NoteSnippets&) = delete;
    NoteSnippets& operator=(const NoteSnippets&) = delete;

    // Note `rowid` of the index `db`, with its snippet for the MATCH text
    // `query`, cut from the note's file (or from the text the index keeps of
    // a note written into it directly). Absent when the note is not there;
    // the snippet is empty when the file can no longer be read or no longer
    // holds the search.
    std::optional<Note> note(sqlite3* db, const std::string& query, std::int64_t rowid);
    // The notes `rowids`, in order, each as note() gives it; absent when one
    // of them is not there. The statement that reads them and the search's
    // tokens are made once for all.
    std::optional<std::vector<Note>> notes(sqlite3* db, const std::string& query,
                                           const std::vector<std::int64_t>& rowids);

private:
    bool open();
    // note() with the index's statement `read` and the tokens of `query`
    // (absent when it is not of "word"* phrases).
    std::optional<Note> note(SqliteStatement& read, const std::string& query,
                             const std::optional<std::vector<std::string>>& prefixes, std::int64_t rowid);
    // The note's snippet for a search of "word"* phrases (whose tokens are
    // `prefixes`), cut from the note's tokens as the index's tokenizer gives
    // them, without writing the note into a table: empty when the note does
    // not hold the search; absent where FTS5 must cut it.
    std::optional<std::string> cutFromTokens(const Note& note, const std::string& text,
                                             const std::vector<std::string>& prefixes) const;

    const std::uintmax_t maximumFileSize_;
    sqlite3* scratch_ = nullptr;
    bool failed_ = false;
    std::unique_ptr<SqliteStatement> insert_;
    std::unique_ptr<SqliteStatement> search_;
    std::unique_ptr<SqliteStatement> clear_;
    std::unique_ptr<SqliteStatement> clearIndex_;
    std::unique_ptr<IndexTokenizer> tokenizer_;
};

}  // namespace qm
