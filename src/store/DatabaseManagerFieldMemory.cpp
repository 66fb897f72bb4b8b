/*
 * Records which values users entered into which fields, and keeps a single shared MCP context row
 * and a set of MCP knowledge entries. A field-memory write is queued on dbQueue_ and reported
 * through a future. It tries an UPDATE that bumps the frequency first, and only runs the INSERT
 * when no row matched. Reads and the MCP writes run on the same queue and wait for it, so their
 * statements never overlap with a queued write. The MCP context read reuses one prepared statement
 * kept in mcpContextQuery_ across calls.
 */
#include "store/DatabaseManager.h"

#include "base/Log.h"
#include "base/Text.h"
#include "platform/runtime/Clock.h"

#include <sqlite3.h>

namespace qm {

namespace {

// SQLite treats NULLs as distinct in a UNIQUE key, so the insert's ON CONFLICT
// never fires for a value without domain or label. The update matches NULLs
// with IS and runs first; the insert only adds what the update did not find.
constexpr const char* kFieldMemoryUpdate = "UPDATE field_memory SET frequency = frequency + 1, last_used = ? "
                                           "WHERE field_context = ? AND app_bundle_id = ? "
                                           "AND domain IS ? AND field_label IS ? AND value_hash = ?";

// Parameters 1–5 are the key, 6 the encrypted value, 7 the last_used of a new row and 8 the
// last_used written by the conflict clause. A new row starts at frequency 1.
constexpr const char* kFieldMemoryInsert =
    "INSERT INTO field_memory (field_context, app_bundle_id, domain, field_label, value_hash, "
    "value_encrypted, "
    "frequency, last_used)\n"
    "VALUES (?, ?, ?, ?, ?, ?, 1, ?)\n"
    "ON CONFLICT(field_context, app_bundle_id, domain, field_label, value_hash) DO UPDATE SET\n"
    "frequency = frequency + 1,\n"
    "last_used = ?;";

// Reads only the row with id 1, the only id that updateMCPContext writes.
constexpr const char* kFetchMCPContext =
    "SELECT project, topic, related_notes, active_decision, metadata FROM mcp_context WHERE id = 1;";

}  // namespace

std::future<bool> DatabaseManager::insertFieldMemory(const std::string& fieldContext,
                                                     const std::string& appBundleId,
                                                     const std::optional<std::string>& domain,
                                                     const std::optional<std::string>& fieldLabel,
                                                     const std::string& valueHash,
                                                     const std::string& valueEncryptedBase64)
{
    // The promise sits in a shared_ptr so the queued lambda can hold it. The future is returned
    // before the work runs, and the manager must outlive the queued task because the lambda
    // captures this.
    auto stored = std::make_shared<std::promise<bool>>();
    auto result = stored->get_future();
    dbQueue_.async(
        [this, stored, fieldContext, appBundleId, domain, fieldLabel, valueHash, valueEncryptedBase64] {
            stored->set_value(upsertFieldMemory(fieldContext, appBundleId, domain, fieldLabel, valueHash,
                                                valueEncryptedBase64));
        });
    return result;
}

bool DatabaseManager::upsertFieldMemory(const std::string& fieldContext, const std::string& appBundleId,
                                        const std::optional<std::string>& domain,
                                        const std::optional<std::string>& fieldLabel,
                                        const std::string& valueHash, const std::string& valueEncryptedBase64)
{
    // One timestamp serves both statements, so a row gets the same last_used whichever statement
    // writes it.
    const double now = clock_.now();
    // The five columns of the unique key, bound from parameter `first` on.
    const auto bindKey = [&](SqliteStatement& statement, int first) {
        statement.bindText(first, fieldContext);
        statement.bindText(first + 1, appBundleId);
        statement.bindTextOrNull(first + 2, domain);
        statement.bindTextOrNull(first + 3, fieldLabel);
        statement.bindText(first + 4, valueHash);
    };

    auto update = prepare(kFieldMemoryUpdate);
    if (!update) {
        return false;
    }
    // The SET placeholder comes before the WHERE ones, so last_used is parameter 1 and the key
    // fills 2–6.
    update.bindDouble(1, now);
    bindKey(update, 2);
    if (!update.run()) {
        Log::print("❌ SQLite Error Field Memory Insert: " + errorMessage());
        return false;
    }
    // sqlite3_changes counts the rows the last statement on db_ changed, here the UPDATE. Zero
    // means no matching row yet, so the insert runs.
    if (sqlite3_changes(db_) > 0) {
        return true;
    }

    // Reached on the first use of a value, including every first use with a NULL domain or label.
    auto insert = prepare(kFieldMemoryInsert);
    if (!insert) {
        return false;
    }
    bindKey(insert, 1);
    insert.bindText(6, valueEncryptedBase64);
    insert.bindDouble(7, now);
    insert.bindDouble(8, now);
    if (!insert.run()) {
        Log::print("❌ SQLite Error Field Memory Insert: " + errorMessage());
        return false;
    }
    return true;
}

DatabaseManager::Rows DatabaseManager::fetchFieldMemory(const std::string& fieldContext,
                                                        const std::string& appBundleId,
                                                        const std::optional<std::string>& domain)
{
    // Without a domain there is no domain condition at all: every domain, and none, is a candidate.
    std::string sql = "SELECT field_label, value_encrypted, frequency, last_used FROM field_memory WHERE "
                      "field_context = ? AND app_bundle_id = ? ";
    // The domain condition and its bind at index 3 are added together, so the placeholder count
    // always matches the bound parameters.
    if (domain) {
        sql += "AND domain = ? ";
    }
    // Returns at most five rows, most frequent first, with ties going to the latest use.
    sql += "ORDER BY frequency DESC, last_used DESC LIMIT 5;";

    return dbQueue_.syncResult([&] {
        Rows rows;
        auto statement = prepare(sql);
        if (!statement) {
            Log::print("❌ SQLite Error Field Memory Fetch: " + errorMessage());
            return rows;
        }
        statement.bindText(1, fieldContext);
        statement.bindText(2, appBundleId);
        if (domain) {
            statement.bindTextOrNull(3, domain);
        }
        // Any result other than a row ends the loop, so the rows already read are returned.
        while (statement.step() == SqliteStatement::Step::row) {
            // Every value becomes text: frequency through to_string and the timestamp through
            // text::describe.
            rows.push_back({
                {"field_label", statement.columnText(0)},
                {"value_encrypted", statement.columnText(1)},
                {"frequency", std::to_string(statement.columnInt(2))},
                {"last_used", text::describe(statement.columnDouble(3))},
            });
        }
        return rows;
    });
}

DatabaseManager::Rows DatabaseManager::fetchAllFieldMemories()
{
    // Returns every row, most recently used first. value_encrypted is left out of this listing.
    return executeQuery(
        "SELECT id, field_context, app_bundle_id, domain, field_label, frequency, last_used FROM "
        "field_memory ORDER BY last_used DESC;");
}

bool DatabaseManager::deleteFieldMemory(const std::string& id)
{
    // A missing id deletes nothing and is not reported as a difference.
    return executeNonQueryWithParams("DELETE FROM field_memory WHERE id = ?;", {id});
}

// For example, with days = 30 the cutoff is now minus 2,592,000 seconds. With days = 0 every row
// used before now goes.
bool DatabaseManager::purgeOldFieldMemory(int days)
{
    // A row used exactly at the cutoff stays.
    const double cutoff = clock_.now() - static_cast<double>(days) * 24 * 60 * 60;
    return executeNonQueryWithParams("DELETE FROM field_memory WHERE last_used < ?;",
                                     {text::describe(cutoff)});
}

bool DatabaseManager::updateMCPContext(const std::optional<std::string>& project,
                                       const std::optional<std::string>& topic,
                                       const std::optional<std::string>& relatedNotes,
                                       const std::optional<std::string>& activeDecision,
                                       const std::optional<std::string>& metadata)
{
    // The call blocks until the queue has run the statement and returns its result.
    return dbQueue_.syncResult([&] {
        // One row, id 1: every push replaces all five values, so one left out becomes NULL.
        auto statement = prepare("INSERT OR REPLACE INTO mcp_context (id, project, topic, related_notes, "
                                 "active_decision, metadata, timestamp)\nVALUES (1, ?, ?, ?, ?, ?, ?);");
        if (!statement) {
            return false;
        }
        statement.bindTextOrNull(1, project);
        statement.bindTextOrNull(2, topic);
        statement.bindTextOrNull(3, relatedNotes);
        statement.bindTextOrNull(4, activeDecision);
        statement.bindTextOrNull(5, metadata);
        // The timestamp records when the context was pushed, not when its values were made.
        statement.bindDouble(6, clock_.now());
        if (!statement.run()) {
            Log::print("❌ SQLite Error: Failed to insert/replace MCP Context");
            return false;
        }
        return true;
    });
}

std::optional<DatabaseManager::Row> DatabaseManager::fetchMCPContext()
{
    return dbQueue_.syncResult([&]() -> std::optional<Row> {
        // Every tool request reads this row: the statement is prepared once and
        // kept, and SQLite prepares it again by itself when the schema changes.
        if (!mcpContextQuery_ || !*mcpContextQuery_) {
            mcpContextQuery_ = prepare(kFetchMCPContext);
        }
        auto& statement = *mcpContextQuery_;
        if (!statement) {
            Log::print("❌ SQLite Query Error: " + errorMessage());
            return std::nullopt;
        }
        std::optional<Row> row;
        // Only one step is taken: with a single id there is at most one row.
        const auto step = statement.step();
        if (step == SqliteStatement::Step::row) {
            row.emplace();
            // Keys are the selected column names: project, topic, related_notes, active_decision
            // and metadata.
            for (int column = 0; column < statement.columnCount(); ++column) {
                (*row)[statement.columnName(column)] = statement.columnText(column);
            }
        }
        // A statement left on its row would hold the read transaction open and
        // keep other connections from writing.
        statement.reset();
        // A step that merely finds no row is not an error. It keeps the statement and returns
        // nullopt, meaning no context has been pushed.
        if (step == SqliteStatement::Step::error) {
            Log::log("❌ SQLite Query Error: " + errorMessage());
            // The next call starts from a statement of its own.
            mcpContextQuery_.reset();
        }
        // This is nullopt both when no context exists and when the step failed. Only the log tells
        // the two apart.
        return row;
    });
}

bool DatabaseManager::insertMCPKnowledge(const std::string& key, const std::string& valueEncrypted,
                                         const std::string& context, const std::optional<std::string>& tags)
{
    return dbQueue_.syncResult([&] {
        // A row that clashes with a new one on a unique column is replaced whole, with a fresh
        // timestamp.
        auto statement = prepare("INSERT OR REPLACE INTO mcp_knowledge (key, value_encrypted, context, tags, "
                                 "timestamp)\nVALUES (?, ?, ?, ?, ?);");
        if (!statement) {
            return false;
        }
        statement.bindText(1, key);
        statement.bindText(2, valueEncrypted);
        statement.bindText(3, context);
        statement.bindTextOrNull(4, tags);
        statement.bindDouble(5, clock_.now());
        if (!statement.run()) {
            Log::print("❌ SQLite Error: Failed to insert/replace MCP Knowledge");
            return false;
        }
        return true;
    });
}

DatabaseManager::Rows DatabaseManager::fetchAllMCPKnowledge()
{
    // There is no ORDER BY, so the order of the entries is whatever SQLite returns.
    return executeQuery("SELECT key, value_encrypted, context, tags FROM mcp_knowledge;");
}

}  // namespace qm
