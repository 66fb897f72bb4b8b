/*
 * Builds, seals, opens and merges the graph payloads of one kind. seal adds the node and edge rows
 * and the clock's time to the caller's document, writes it as text and hands that to the sealer;
 * open runs the sealer the other way and then checks that "nodes" and "edges" are arrays of
 * objects. queueMerge moves those two arrays into a task on the kind's serial queue, which writes
 * the rows, makes the query engine reload and logs, later and in queue order.
 */
#include "knowledge/GraphPayloadExchange.h"

#include <utility>

#include "base/Json.h"
#include "base/Log.h"
#include "knowledge/GraphPayloadRows.h"
#include "knowledge/GraphQueryEngine.h"
#include "platform/runtime/Clock.h"

namespace qm {

// Members start in declaration order, so errors_ copies kind.errors before the sealer takes its
// own copy of the sealer codes; the moved-from hkdfInfo and queueLabel are not read again.
GraphPayloadExchange::GraphPayloadExchange(DatabaseManager& database, GraphQueryEngine& queryEngine,
                                           const Clock& clock, GraphPayloadSealer::RandomBytes random,
                                           Kind kind)
    : database_(database), queryEngine_(queryEngine), clock_(clock), errors_(kind.errors),
      sealer_(std::move(kind.hkdfInfo), kind.errors.sealer, std::move(random)),
      queue_(std::move(kind.queueLabel))
{
}

std::optional<std::string> GraphPayloadExchange::seal(nlohmann::json document,
                                                      const DatabaseManager::GraphRecords& nodes,
                                                      const DatabaseManager::GraphRecords& edges,
                                                      std::string_view passphrase,
                                                      std::error_code& error) const
{
    std::string text;
    try {
        // These three assignments replace any "nodes", "edges" or "exportedAt" the caller's
        // document already had.
        document["nodes"] = GraphPayloadRows::toJson(nodes);
        document["edges"] = GraphPayloadRows::toJson(edges);
        document["exportedAt"] = clock_.now();
        // dump throws on a string that is not valid UTF-8, which lands in the handler below.
        text = document.dump();
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 has no JSON form.
        error = errors_.serializationFailed;
        return std::nullopt;
    }
    // The sealer sets `error` itself, both on failure and on success.
    return sealer_.seal(text, passphrase, error);
}

std::optional<nlohmann::json> GraphPayloadExchange::open(std::string_view payload,
                                                         std::string_view passphrase,
                                                         std::error_code& error) const
{
    const auto plaintext = sealer_.open(payload, passphrase, error);
    if (!plaintext) {
        return std::nullopt;
    }
    // Text that parses, but lacks either array or holds a non-object in one, fails the same way as
    // text that does not parse.
    auto document = json::parse(*plaintext);
    if (!document || !GraphPayloadRows::isArrayOfObjects(json::arrayAt(*document, "nodes")) ||
        !GraphPayloadRows::isArrayOfObjects(json::arrayAt(*document, "edges"))) {
        error = errors_.parseFailed;
        return std::nullopt;
    }
    error.clear();
    return document;
}

void GraphPayloadExchange::queueMerge(nlohmann::json document, std::optional<std::string> teamId,
                                      std::string done)
{
    // `document` comes from open, so both members exist. Only the two arrays are moved into the
    // task, and `this` is captured, so the exchange must outlive the task.
    queue_.async([this, teamId = std::move(teamId), done = std::move(done),
                  nodes = std::move(document["nodes"]), edges = std::move(document["edges"])] {
        GraphPayloadRows::merge(database_, nodes, edges, teamId);
        // Invalidated after the rows are written, so the next query reloads and sees them.
        queryEngine_.invalidateCache();
        Log::print(done);
    });
}

}  // namespace qm
