#include "knowledge/NoteSnippets.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/SqliteStatement.h"
#include "knowledge/Fts5Api.h"
#include "knowledge/NoteFolderReader.h"

namespace qm {

namespace {

// The index's columns and tokenizer: a snippet depends on nothing else. The
// text is kept beside the index, so that the index is emptied at once rather
// than by tokenizing the note again to take each of its tokens out.
constexpr const char* snippetTableSql =
    "CREATE TABLE scratch_notes (id INTEGER PRIMARY KEY, title, content, path, source);\n"
    "CREATE VIRTUAL TABLE knowledge_fts USING fts5(\n"
    "    title, content, path, source, tokenize='porter unicode61',\n"
    "    content='scratch_notes', content_rowid='id'\n"
    ");\n"
    "CREATE TRIGGER scratch_indexed AFTER INSERT ON scratch_notes BEGIN\n"
    "    INSERT INTO knowledge_fts (rowid, title, content, path, source)\n"
    "    VALUES (new.id, new.title, new.content, new.path, new.source);\n"
    "END;";
// The index keeps the text of a note written into it directly; a note
// file's is read from the file (NULL here).
constexpr const char* readSql = "SELECT title, content, path, source FROM knowledge_fts WHERE rowid = ?;";
constexpr const char* insertSql =
    "INSERT INTO scratch_notes (id, title, content, path, source) VALUES (?, ?, ?, ?, ?);";
constexpr const char* snippetSearchSql =
    "SELECT knowledge_snippet(knowledge_fts) FROM knowledge_fts WHERE knowledge_fts MATCH ?;";
// Where the function above does not know the row's shape.
constexpr const char* fts5SearchSql =
    "SELECT snippet(knowledge_fts, 1, '', '', '...', 25) FROM knowledge_fts WHERE knowledge_fts MATCH ?;";
constexpr const char* clearSql = "DELETE FROM scratch_notes;";
constexpr const char* clearIndexSql = "INSERT INTO knowledge_fts (knowledge_fts) VALUES ('delete-all');";

// What the snippet is cut from and how long it is, in tokens.
constexpr int snippetColumn = 1;
constexpr int snippetTokens = 25;
constexpr const char* ellipsis = "...";

// The column's tokens, as FTS5 counts their positions, and the positions
// that begin a sentence as snippet() finds them: the first token, and each
// token after white space that follows a full stop or a colon.
struct ColumnTokens {
    const char* text = nullptr;
    std::vector<int> starts;
    std::vector<int> ends;
    std::vector<int> sentences;
};

int collectToken(void* context, int flags, const char* /*token*/, int /*length*/, int start, int end)
{
    if ((flags & FTS5_TOKEN_COLOCATED) != 0) {
        return SQLITE_OK;
    }
    auto* tokens = static_cast<ColumnTokens*>(context);
    const int position = static_cast<int>(tokens->starts.size());
    if (position == 0) {
        tokens->sentences.push_back(0);
    } else {
        int i = start - 1;
        char c = 0;
        for (; i >= 0; --i) {
            c = tokens->text[i];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                break;
            }
        }
        if (i != start - 1 && (c == '.' || c == ':')) {
            tokens->sentences.push_back(position);
        }
    }
    tokens->starts.push_back(start);
    tokens->ends.push_back(end);
    return SQLITE_OK;
}

struct Instance {
    int offset;
    int phrase;
};

// snippet()'s score of the window of `snippetTokens` tokens from `start`: a
// thousand for each phrase found in it and one for each further instance.
// `instances` are the column's, in FTS5's order (by offset); `seen` holds a
// mark per phrase, `mark` a value not yet in it.
struct WindowScore {
    int score = 0;
    int first = -1;  // the offset of the window's first instance
    int last = 0;    // just past the window's last instance
};

WindowScore scoreWindow(const std::vector<Instance>& instances, const std::vector<int>& phraseSizes,
                        int start, std::vector<unsigned>& seen, unsigned mark)
{
    WindowScore window;
    const auto end = static_cast<long long>(start) + snippetTokens;
    auto at = std::lower_bound(instances.begin(), instances.end(), start,
                               [](const Instance& instance, int offset) { return instance.offset < offset; });
    for (; at != instances.end() && at->offset < end; ++at) {
        auto& phraseSeen = seen[static_cast<std::size_t>(at->phrase)];
        window.score += phraseSeen == mark ? 1 : 1000;
        phraseSeen = mark;
        if (window.first < 0) {
            window.first = at->offset;
        }
        window.last = at->offset + phraseSizes[static_cast<std::size_t>(at->phrase)];
    }
    return window;
}

// snippet(knowledge_fts, 1, '', '', '...', 25) of a row whose column holds
// `tokens` and the search's `instances` there (by offset): the window at each
// instance of the column and at the start of its sentence, the first of the
// best scores kept. Each window reads only the instances inside it, found by
// their offsets. Absent where the window found lies outside the column.
std::optional<std::string> bestSnippet(const ColumnTokens& tokens, int textBytes, int columnSize,
                                       const std::vector<Instance>& instances,
                                       const std::vector<int>& phraseSizes)
{
    std::vector<unsigned> seen(phraseSizes.size(), 0);
    unsigned mark = 0;
    int bestScore = 0;
    int bestStart = 0;
    for (const auto& instance : instances) {
        const auto window = scoreWindow(instances, phraseSizes, instance.offset, seen, ++mark);
        long long adjusted =
            window.first - (static_cast<long long>(snippetTokens) - (window.last - window.first)) / 2;
        if (adjusted + snippetTokens > columnSize) {
            adjusted = columnSize - snippetTokens;
        }
        if (adjusted < 0) {
            adjusted = 0;
        }
        if (window.score > bestScore) {
            bestScore = window.score;
            bestStart = static_cast<int>(adjusted);
        }
        if (columnSize > snippetTokens) {
            // The last sentence that starts at or before the instance.
            const auto after =
                std::upper_bound(tokens.sentences.begin() + 1, tokens.sentences.end(), instance.offset);
            const int sentence = *(after - 1);
            if (sentence < instance.offset) {
                const auto opening = scoreWindow(instances, phraseSizes, sentence, seen, ++mark);
                const int score = opening.score + (sentence == 0 ? 120 : 100);
                if (score > bestScore) {
                    bestScore = score;
                    bestStart = sentence;
                }
            }
        }
    }
    const int rangeEnd = bestStart + snippetTokens - 1;
    if (bestStart < 0 || (bestStart > 0 && static_cast<std::size_t>(bestStart) >= tokens.starts.size())) {
        return std::nullopt;
    }
    std::string snippet;
    std::size_t from = 0;
    if (bestStart > 0) {
        snippet += ellipsis;
        from = static_cast<std::size_t>(tokens.starts[static_cast<std::size_t>(bestStart)]);
    }
    if (rangeEnd >= columnSize - 1) {
        snippet.append(tokens.text + from, static_cast<std::size_t>(textBytes) - from);
    } else {
        snippet.append(tokens.text + from,
                       static_cast<std::size_t>(tokens.ends[static_cast<std::size_t>(rangeEnd)]) - from);
        snippet += ellipsis;
    }
    return snippet;
}

// snippet(knowledge_fts, 1, '', '', '...', 25) of the current row, from the
// row's instances as FTS5 finds them.
void snippetFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context,
                     int /*valueCount*/, sqlite3_value** /*values*/)
{
    ColumnTokens tokens;
    int textBytes = 0;
    int rc = api->xColumnText(fts, snippetColumn, &tokens.text, &textBytes);
    int columnSize = 0;
    if (rc == SQLITE_OK && tokens.text != nullptr) {
        rc = api->xTokenize(fts, tokens.text, textBytes, &tokens, collectToken);
    }
    if (rc == SQLITE_OK) {
        rc = api->xColumnSize(fts, snippetColumn, &columnSize);
    }
    int instanceCount = 0;
    if (rc == SQLITE_OK) {
        rc = api->xInstCount(fts, &instanceCount);
    }
    const int phraseCount = api->xPhraseCount(fts);
    std::vector<int> phraseSizes;
    for (int phrase = 0; phrase < phraseCount; ++phrase) {
        phraseSizes.push_back(api->xPhraseSize(fts, phrase));
    }
    std::vector<Instance> instances;
    bool ordered = true;
    for (int i = 0; rc == SQLITE_OK && i < instanceCount; ++i) {
        int phrase = 0;
        int column = 0;
        int offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK && column == snippetColumn) {
            ordered = ordered && (instances.empty() || instances.back().offset <= offset);
            instances.push_back({offset, phrase});
        }
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    if (tokens.text == nullptr) {
        return;
    }
    if (!ordered || static_cast<std::size_t>(columnSize) != tokens.starts.size()) {
        // Not the shape this function knows: the caller asks snippet().
        return;
    }
    const auto snippet = bestSnippet(tokens, textBytes, columnSize, instances, phraseSizes);
    if (!snippet) {
        return;
    }
    sqlite3_result_text64(context, snippet->data(), snippet->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The tokens a MATCH text of "word"* phrases stands for, one a phrase, as
// FTS5 reads them: each matches the tokens it begins. Absent for any other
// MATCH text.
std::optional<std::vector<std::string>> prefixTokens(const IndexTokenizer& tokenizer, std::string_view query)
{
    std::vector<std::string> prefixes;
    while (!query.empty()) {
        const auto space = query.find(' ');
        const auto phrase = query.substr(0, space);
        query = space == std::string_view::npos ? std::string_view() : query.substr(space + 1);
        auto token = tokenizer.prefixToken(phrase);
        if (!token) {
            return std::nullopt;
        }
        prefixes.push_back(std::move(*token));
    }
    if (prefixes.empty()) {
        return std::nullopt;
    }
    return prefixes;
}

}  // namespace

bool NoteSnippets::install(sqlite3* db)
{
    fts5_api* api = fts5ApiOf(db);
    return api != nullptr &&
           api->xCreateFunction(api, functionName, nullptr, snippetFunction, nullptr) == SQLITE_OK;
}

NoteSnippets::NoteSnippets(std::uintmax_t maximumFileSize) : maximumFileSize_(maximumFileSize) {}

NoteSnippets::~NoteSnippets()
{
    insert_.reset();
    search_.reset();
    clear_.reset();
    clearIndex_.reset();
    tokenizer_.reset();
    if (scratch_ != nullptr) {
        sqlite3_close_v2(scratch_);
    }
}

bool NoteSnippets::open()
{
    if (scratch_ != nullptr || failed_) {
        return !failed_;
    }
    failed_ = true;
    // Used on the index's queue only, as the index is.
    if (sqlite3_open_v2(":memory:", &scratch_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        !install(scratch_) ||
        sqlite3_exec(scratch_, snippetTableSql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    insert_ = std::make_unique<SqliteStatement>(scratch_, insertSql);
    search_ = std::make_unique<SqliteStatement>(scratch_, snippetSearchSql);
    clear_ = std::make_unique<SqliteStatement>(scratch_, clearSql);
    clearIndex_ = std::make_unique<SqliteStatement>(scratch_, clearIndexSql);
    tokenizer_ = std::make_unique<IndexTokenizer>(scratch_);
    failed_ = !*insert_ || !*search_ || !*clear_ || !*clearIndex_;
    return !failed_;
}

std::optional<NoteSnippets::Note> NoteSnippets::note(sqlite3* db, const std::string& query,
                                                     std::int64_t rowid)
{
    auto found = notes(db, query, {rowid});
    if (!found) {
        return std::nullopt;
    }
    return std::move(found->front());
}

std::optional<std::vector<NoteSnippets::Note>> NoteSnippets::notes(sqlite3* db, const std::string& query,
                                                                   const std::vector<std::int64_t>& rowids)
{
    if (db == nullptr || !open()) {
        return std::nullopt;
    }
    std::vector<Note> found;
    if (rowids.empty()) {
        return found;
    }
    SqliteStatement read(db, readSql);
    const auto prefixes = tokenizer_ && *tokenizer_ ? prefixTokens(*tokenizer_, query)
                                                    : std::optional<std::vector<std::string>>();
    for (const auto rowid : rowids) {
        auto one = note(read, query, prefixes, rowid);
        if (!one) {
            return std::nullopt;
        }
        found.push_back(std::move(*one));
    }
    return found;
}

std::optional<NoteSnippets::Note> NoteSnippets::note(SqliteStatement& read, const std::string& query,
                                                     const std::optional<std::vector<std::string>>& prefixes,
                                                     std::int64_t rowid)
{
    read.bindInt(1, rowid);
    if (read.step() != SqliteStatement::Step::row) {
        read.reset();
        return std::nullopt;
    }
    Note found{read.columnText(0), {}, read.columnText(2), read.columnText(3)};
    std::optional<std::string> text;
    if (read.columnIsNull(1)) {
        text = NoteFolderReader::noteText(found.path, maximumFileSize_);
    } else {
        text = read.columnText(1);
    }
    read.reset();
    // A file gone or changed since the rebuild keeps its hit, without a
    // snippet when its text no longer holds the search.
    if (!text) {
        return found;
    }
    if (auto snippet = prefixes ? cutFromTokens(found, *text, *prefixes) : std::nullopt) {
        found.snippet = std::move(*snippet);
        return found;
    }
    insert_->bindInt(1, rowid);
    int column = 2;
    for (const auto* value : {&found.title, &*text, &found.path, &found.source}) {
        sqlite3_bind_text64(insert_->handle(), column++, value->data(), value->size(), SQLITE_STATIC,
                            SQLITE_UTF8);
    }
    const bool inserted = insert_->run();
    insert_->reset();
    sqlite3_clear_bindings(insert_->handle());
    if (inserted) {
        search_->bindText(1, query);
        if (search_->step() == SqliteStatement::Step::row) {
            found.snippet = search_->columnText(0);
            if (search_->columnIsNull(0)) {
                SqliteStatement fts5(scratch_, fts5SearchSql);
                fts5.bindText(1, query);
                if (fts5.step() == SqliteStatement::Step::row) {
                    found.snippet = fts5.columnText(0);
                }
            }
        }
        search_->reset();
    }
    // The table holds one note at a time.
    clear_->run();
    clear_->reset();
    clearIndex_->run();
    clearIndex_->reset();
    return found;
}

std::optional<std::string> NoteSnippets::cutFromTokens(const Note& note, const std::string& text,
                                                       const std::vector<std::string>& prefixes) const
{
    // What the search finds of a note's tokens, column by column.
    struct Matches {
        const std::vector<std::string>* prefixes = nullptr;
        std::vector<bool> found;
        bool snippetColumn = false;
        ColumnTokens tokens;
        std::vector<Instance> instances;
    };
    Matches matches;
    matches.prefixes = &prefixes;
    matches.found.assign(prefixes.size(), false);
    matches.tokens.text = text.data();
    const auto match = [](void* context, int flags, const char* token, int length, int start, int end) {
        auto& matches = *static_cast<Matches*>(context);
        const std::string_view word(token, static_cast<std::size_t>(length));
        // The instances at the token's offset in the order of their phrases,
        // as FTS5 lists them.
        const auto offset = static_cast<int>(matches.tokens.starts.size());
        for (std::size_t i = 0; i < matches.prefixes->size(); ++i) {
            // A note holds thousands of tokens, few of them matching: most
            // differ from a prefix in their first byte.
            const auto& prefix = (*matches.prefixes)[i];
            if (!word.empty() && !prefix.empty() && word.front() != prefix.front()) {
                continue;
            }
            if (word.starts_with(prefix)) {
                matches.found[i] = true;
                if (matches.snippetColumn && (flags & FTS5_TOKEN_COLOCATED) == 0) {
                    matches.instances.push_back({offset, static_cast<int>(i)});
                }
            }
        }
        return matches.snippetColumn ? collectToken(&matches.tokens, flags, token, length, start, end)
                                     : SQLITE_OK;
    };
    for (const auto* column : {&note.title, &text, &note.path, &note.source}) {
        matches.snippetColumn = column == &text;
        if (!tokenizer_->tokenize(*column, FTS5_TOKENIZE_DOCUMENT, &matches, match)) {
            return std::nullopt;
        }
    }
    // A note that no longer holds the search has no snippet.
    if (std::find(matches.found.begin(), matches.found.end(), false) != matches.found.end()) {
        return std::string();
    }
    const std::vector<int> phraseSizes(prefixes.size(), 1);
    return bestSnippet(matches.tokens, static_cast<int>(text.size()),
                       static_cast<int>(matches.tokens.starts.size()), matches.instances, phraseSizes);
}

}  // namespace qm
