#include "knowledge/Fts5Api.h"

#include <sqlite3.h>

#include "base/SqliteStatement.h"

namespace qm {

fts5_api* fts5ApiOf(sqlite3* db)
{
    if (db == nullptr) {
        return nullptr;
    }
    fts5_api* api = nullptr;
    SqliteStatement statement(db, "SELECT fts5(?1);");
    if (!statement) {
        return nullptr;
    }
    sqlite3_bind_pointer(statement.handle(), 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    statement.step();
    return api != nullptr && api->iVersion >= 2 ? api : nullptr;
}

}  // namespace qm
