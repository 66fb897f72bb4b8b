/*
 * Wires whole-graph sync onto a GraphPayloadExchange set up with this manager's HKDF info, queue
 * name and SyncError codes, and forwards export and import to it. Export hands the exchange every
 * node and edge the database fetches. Import lets the exchange open the payload first, and only a
 * document that opened is queued for merge.
 */
#include "knowledge/SyncManager.h"

#include <utility>

#include "knowledge/SyncError.h"
#include "store/DatabaseManager.h"

namespace qm {

// The exchange's options differ from TeamWorkspaceManager's in HKDF info, queue name and error
// category, which keeps the two payload kinds apart.
SyncManager::SyncManager(DatabaseManager& database, GraphQueryEngine& queryEngine, const Clock& clock,
                         GraphPayloadSealer::RandomBytes random)
    : database_(database), exchange_(database, queryEngine, clock, std::move(random),
                                     {std::string(kHkdfInfo), "com.quillmarker.syncQueue",
                                      GraphPayloadExchange::errorsOf<SyncError>()})
{
}

std::optional<std::string> SyncManager::exportEncryptedGraph(std::string_view passphrase,
                                                             std::error_code& error)
{
    // An empty JSON object goes where the team export passes its {"teamId": ...} object.
    return exchange_.seal(nlohmann::json::object(), database_.fetchNodes(), database_.fetchEdges(),
                          passphrase, error);
}

bool SyncManager::importEncryptedGraph(std::string_view payload, std::string_view passphrase,
                                       std::error_code& error)
{
    auto document = exchange_.open(payload, passphrase, error);
    if (!document) {
        return false;
    }
    // No team id is passed here, where the team import passes its own.
    exchange_.queueMerge(std::move(*document), std::nullopt,
                         "✅ Successfully decrypted and merged Zero-Knowledge sync graph payload.");
    return true;
}

}  // namespace qm
