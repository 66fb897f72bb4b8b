#pragma once

struct sqlite3;
struct fts5_api;

namespace qm {

// The FTS5 extension's programming interface on `db` (for custom tokenizers
// and auxiliary functions); null when the library has none, or one older than
// the second version, whose tokenizer and function calls the index uses.
fts5_api* fts5ApiOf(sqlite3* db);

}  // namespace qm
