/*
 * Narrows the knowledge graph to one team's rows for export, and checks the team of an imported
 * payload before merging it. Export fetches every node and edge, keeps the rows belongsToTeam
 * accepts, and seals them with the team id in the document object. Import lets the exchange open
 * and parse the payload first. It then requires a "teamId" string that canonically equals the
 * requested id, and only then queues the merge under that id.
 */
#include "knowledge/TeamWorkspaceManager.h"

#include <utility>

#include "base/Json.h"
#include "base/Text.h"
#include "knowledge/GraphPayloadRows.h"
#include "knowledge/TeamSyncError.h"
#include "store/DatabaseManager.h"

namespace qm {

namespace {

// Takes the rows by value and moves each kept row out, so kept records are not copied a second
// time; their order is kept.
DatabaseManager::GraphRecords teamRows(DatabaseManager::GraphRecords rows, const std::string& teamId)
{
    DatabaseManager::GraphRecords kept;
    for (auto& row : rows) {
        if (GraphPayloadRows::belongsToTeam(row, teamId)) {
            kept.push_back(std::move(row));
        }
    }
    return kept;
}

}  // namespace

TeamWorkspaceManager::TeamWorkspaceManager(DatabaseManager& database, GraphQueryEngine& queryEngine,
                                           const Clock& clock, GraphPayloadSealer::RandomBytes random)
    : database_(database), exchange_(database, queryEngine, clock, std::move(random),
                                     {std::string(kHkdfInfo), "com.quillmarker.teamSyncQueue",
                                      GraphPayloadExchange::errorsOf<TeamSyncError>()})
{
}

std::optional<std::string> TeamWorkspaceManager::exportTeamPayload(std::string_view passphrase,
                                                                   const std::string& teamId,
                                                                   std::error_code& error)
{
    // The "teamId" written here is what importTeamPayload reads back and compares.
    return exchange_.seal(nlohmann::json{{"teamId", teamId}}, teamRows(database_.fetchNodes(), teamId),
                          teamRows(database_.fetchEdges(), teamId), passphrase, error);
}

bool TeamWorkspaceManager::importTeamPayload(std::string_view payload, std::string_view passphrase,
                                             const std::string& teamId, std::error_code& error)
{
    auto document = exchange_.open(payload, passphrase, error);
    if (!document) {
        return false;
    }
    // A payload that opens but carries no string "teamId" is reported as a parse failure, not as a
    // mismatch.
    const auto payloadTeam = json::stringAt(*document, "teamId");
    if (!payloadTeam) {
        error = TeamSyncError::parseFailed;
        return false;
    }
    // Checked only once the document is known to be whole, so a damaged
    // payload reads as damaged rather than as another team's.
    if (!text::canonicallyEqual(*payloadTeam, teamId)) {
        error = TeamSyncError::teamMismatch;
        return false;
    }
    // The requested teamId, already shown equal to the payload's, is the one passed on to the
    // merge.
    exchange_.queueMerge(
        std::move(*document), teamId,
        "👥 Successfully processed and merged cryptographically isolated team sync payload for: " + teamId);
    return true;
}

}  // namespace qm
