#pragma once

#include <cstdint>
#include <vector>

#include <sqlite3.h>

namespace qm::bm25 {

// The arithmetic of FTS5's bm25, taken apart so that a score computed from
// counts kept outside FTS5 comes out bit for bit as the ranking function's,
// and the order of the hits with it.

inline constexpr double k1 = 1.2;
inline constexpr double b = 0.75;

// The index's size, as FTS5 gives it to the ranking function; -1 until read.
struct IndexTotals {
    std::int64_t rows = -1;
    std::int64_t tokens = -1;
};

// What one statement computes once: FTS5's bm25 takes the same.
struct StatementFigures {
    double averageLength = 0;
    std::vector<double> inverseFrequency;
    std::vector<double> frequency;
};

// The weight of a phrase in `hits` of `rows` notes.
double inverseFrequency(std::int64_t rows, std::int64_t hits);
// One phrase's share of a note's score.
double phraseScore(double inverseFrequency, double frequency, double length, double averageLength);

// The statement's figures, computed at its first row and kept as the
// statement's auxiliary data; `counts` are the phrases' note counts where
// known (else FTS5 counts them, as bm25 does). SQLite's result code.
int statementFigures(const Fts5ExtensionApi* api, Fts5Context* fts, const std::vector<std::int64_t>& counts,
                     StatementFigures*& figures);
// How many instances of `phrase` the row holds, in all its columns.
int phraseFrequency(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase, double& frequency);

// An FTS5 function whose user data is an IndexTotals: the row's instances of
// the statement's first phrase, noting the index's totals on the way.
void countInstances(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int valueCount,
                    sqlite3_value** values);

}  // namespace qm::bm25
