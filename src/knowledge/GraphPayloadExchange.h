#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "knowledge/GraphPayloadSealer.h"
#include "platform/runtime/SerialQueue.h"
#include "store/DatabaseManager.h"

namespace qm {

class Clock;
class GraphQueryEngine;

// What the whole-graph and the team payloads share: a document of the graph's
// rows ({"nodes": […], "edges": […], "exportedAt": …} and the kind's own
// members), sealed under the kind's HKDF info, opened and checked, and merged
// on the kind's serial queue. Each kind reports its own error domain; this
// takes the codes to report.
//
// Sealing and opening run on the caller's thread; destruction waits for the
// queued merges.
class GraphPayloadExchange {
public:
    struct Errors {
        std::error_code serializationFailed;
        std::error_code parseFailed;
        GraphPayloadSealer::Errors sealer;
    };
    // What tells one kind of payload from the other.
    struct Kind {
        std::string hkdfInfo;
        std::string queueLabel;
        Errors errors;
    };

    // The codes of an error enum that names them as both payload kinds do.
    template <class Error> static Errors errorsOf()
    {
        return {Error::serializationFailed,
                Error::parseFailed,
                {Error::randomSaltFailed, Error::keyDerivationFailed}};
    }

    // The references must outlive the exchange.
    GraphPayloadExchange(DatabaseManager& database, GraphQueryEngine& queryEngine, const Clock& clock,
                         GraphPayloadSealer::RandomBytes random, Kind kind);
    GraphPayloadExchange(const GraphPayloadExchange&) = delete;
    GraphPayloadExchange& operator=(const GraphPayloadExchange&) = delete;

    // The sealed document of `nodes` and `edges` beside the members of
    // `document` (an object), or nothing with `error` set (serializationFailed,
    // a sealer error, or the cipher's AesGcmError).
    std::optional<std::string> seal(nlohmann::json document, const DatabaseManager::GraphRecords& nodes,
                                    const DatabaseManager::GraphRecords& edges, std::string_view passphrase,
                                    std::error_code& error) const;

    // The opened document, whose "nodes" and "edges" are arrays of objects; or
    // nothing with `error` set: the cipher's error for a payload that does not
    // open, parseFailed for one whose document is not such.
    std::optional<nlohmann::json> open(std::string_view payload, std::string_view passphrase,
                                       std::error_code& error) const;

    // Queues the merge of an opened document's rows (with a team, each saved
    // entry tagged with it), refreshes the query engine and logs `done`.
    void queueMerge(nlohmann::json document, std::optional<std::string> teamId, std::string done);

private:
    DatabaseManager& database_;
    GraphQueryEngine& queryEngine_;
    const Clock& clock_;
    const Errors errors_;
    GraphPayloadSealer sealer_;
    // Last: destroyed first, so queued merges still find the members above.
    SerialQueue queue_;
};

}  // namespace qm
