#include "knowledge/Bm25.h"

#include <cmath>
#include <memory>

namespace qm::bm25 {

double inverseFrequency(std::int64_t rows, std::int64_t hits)
{
    double idf = std::log((static_cast<double>(rows) - static_cast<double>(hits) + 0.5) /
                          (static_cast<double>(hits) + 0.5));
    // A term in more than half the notes would otherwise count against them.
    return idf <= 0.0 ? 1e-6 : idf;
}

double phraseScore(double inverseFrequency, double frequency, double length, double averageLength)
{
    return inverseFrequency *
           ((frequency * (k1 + 1.0)) / (frequency + k1 * (1 - b + b * length / averageLength)));
}

namespace {

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* userData)
{
    ++*static_cast<sqlite3_int64*>(userData);
    return SQLITE_OK;
}

}  // namespace

// Built as FTS5's bm25 builds it, term by term, so that every score comes out
// bit for bit the same and the order of the hits with it.
int statementFigures(const Fts5ExtensionApi* api, Fts5Context* fts, const std::vector<std::int64_t>& counts,
                     StatementFigures*& figures)
{
    figures = static_cast<StatementFigures*>(api->xGetAuxdata(fts, 0));
    if (figures != nullptr) {
        return SQLITE_OK;
    }
    const int phrases = api->xPhraseCount(fts);
    auto made = std::make_unique<StatementFigures>();
    made->inverseFrequency.resize(static_cast<std::size_t>(phrases));
    made->frequency.resize(static_cast<std::size_t>(phrases));
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) {
        rc = api->xColumnTotalSize(fts, -1, &tokens);
    }
    if (rc == SQLITE_OK) {
        made->averageLength = static_cast<double>(tokens) / static_cast<double>(rows);
    }
    const bool counted = counts.size() == static_cast<std::size_t>(phrases);
    for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
        sqlite3_int64 hits = 0;
        if (counted) {
            hits = counts[static_cast<std::size_t>(i)];
        } else {
            rc = api->xQueryPhrase(fts, i, &hits, countRow);
        }
        if (rc == SQLITE_OK) {
            made->inverseFrequency[static_cast<std::size_t>(i)] = inverseFrequency(rows, hits);
        }
    }
    if (rc != SQLITE_OK) {
        return rc;
    }
    rc = api->xSetAuxdata(fts, made.get(), [](void* data) { delete static_cast<StatementFigures*>(data); });
    if (rc == SQLITE_OK) {
        figures = made.release();
    }
    return rc;
}

// How many instances of `phrase` the row holds, in all its columns, as the
// ranking function counts them.
//
// The instances after the first are counted in the iterator's bytes rather
// than stepped through one call each: a common word stands hundreds of times
// in a note, and this runs for every note a line matches. The bytes are FTS5's
// position list as xPhraseNext reads it: one varint per instance (its offset
// plus 2), and a column change as the single byte 1 followed by the column's
// varint.
int phraseFrequency(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase, double& frequency)
{
    Fts5PhraseIter match{};
    int column = 0;
    int offset = 0;
    frequency = 0.0;
    const int rc = api->xPhraseFirst(fts, phrase, &match, &column, &offset);
    if (rc != SQLITE_OK || column < 0) {
        return rc;
    }
    std::int64_t instances = 1;
    const unsigned char* at = match.a;
    const unsigned char* const end = match.b;
    const auto skipVarint = [&] {
        while (at < end && (*at & 0x80) != 0) {
            ++at;
        }
        ++at;
    };
    while (at != nullptr && at < end) {
        if (*at == 0x01) {
            ++at;
            skipVarint();
        } else {
            ++instances;
            skipVarint();
        }
    }
    frequency = static_cast<double>(instances);
    return rc;
}

void countInstances(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context,
                    int /*valueCount*/, sqlite3_value** /*values*/)
{
    auto* totals = static_cast<IndexTotals*>(api->xUserData(fts));
    int rc = SQLITE_OK;
    if (totals->rows < 0) {
        sqlite3_int64 rows = 0;
        sqlite3_int64 tokens = 0;
        rc = api->xRowCount(fts, &rows);
        if (rc == SQLITE_OK) {
            rc = api->xColumnTotalSize(fts, -1, &tokens);
        }
        if (rc == SQLITE_OK) {
            totals->rows = rows;
            totals->tokens = tokens;
        }
    }
    double frequency = 0.0;
    if (rc == SQLITE_OK) {
        rc = phraseFrequency(api, fts, 0, frequency);
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(frequency));
}

}  // namespace qm::bm25
