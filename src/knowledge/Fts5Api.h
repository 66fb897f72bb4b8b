#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct fts5_api;
struct Fts5Tokenizer;

namespace qm {

// The FTS5 extension's programming interface on `db` (for custom tokenizers
// and auxiliary functions); null when the library has none, or one older than
// the second version, whose tokenizer and function calls the index uses.
fts5_api* fts5ApiOf(sqlite3* db);

// SQLite's variable-length integer, as FTS5 stores its numbers, read at `at`
// and stepped over; false when the bytes end inside one.
bool readFts5Varint(const unsigned char*& at, const unsigned char* end, std::uint64_t& value);

// The knowledge index's tokenizer ("porter unicode61") as FTS5 on `db` has it
// registered at construction, for tokenizing outside a statement. False when
// there is none. Used on one thread at a time.
class IndexTokenizer {
public:
    explicit IndexTokenizer(sqlite3* db);
    ~IndexTokenizer();
    IndexTokenizer(const IndexTokenizer&) = delete;
    IndexTokenizer& operator=(const IndexTokenizer&) = delete;

    explicit operator bool() const { return instance_ != nullptr; }

    // Each token of `text` in order, with its FTS5_TOKEN_* flags; `flags` are
    // FTS5_TOKENIZE_*. False when tokenizing failed.
    bool tokenize(std::string_view text, int flags,
                  const std::function<void(std::string_view, int)>& token) const;
    // The one token FTS5 reads a MATCH phrase of one quoted word typed as a
    // prefix ("word"*) as, which matches every token it begins; absent for
    // any other phrase or when tokenizing failed.
    std::optional<std::string> prefixToken(std::string_view phrase) const;
    // The same through FTS5's own callback, which also takes each token's
    // bytes in `text` (from `start`, up to `end`): no call through a
    // std::function for each token of a long text.
    using TokenCallback = int (*)(void* context, int flags, const char* token, int length, int start,
                                  int end);
    bool tokenize(std::string_view text, int flags, void* context, TokenCallback token) const;

private:
    struct Calls;
    void* context_ = nullptr;
    const Calls* calls_ = nullptr;
    Fts5Tokenizer* instance_ = nullptr;
};

}  // namespace qm
