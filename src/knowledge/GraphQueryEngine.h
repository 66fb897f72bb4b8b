#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/EntityNode.h"

namespace qm {

class Clock;
class DatabaseManager;

// Answers every read of the knowledge graph from an in-memory copy of its
// nodes and an undirected neighbour index, reloaded from the database at the
// first query two seconds or more after the last reload began, or at once
// after invalidateCache().
//
// Any thread. The reload runs under the engine's lock, database reads
// included (lock order: this lock, then the database's queue); queries hold
// the lock only to take the copy and walk or filter outside it.
class GraphQueryEngine {
public:
    static constexpr double cacheTTL = 2.0;

    // The references must outlive the engine.
    GraphQueryEngine(DatabaseManager& database, const Clock& clock);
    GraphQueryEngine(const GraphQueryEngine&) = delete;
    GraphQueryEngine& operator=(const GraphQueryEngine&) = delete;

    // The next query reloads, however young the copy.
    void invalidateCache();

    // The nodes reachable from `id` within `maxDistance` steps, nearest first
    // (breadth first, in neighbour-list order), each once, never the start
    // node. Ids without a node are walked through but not returned.
    std::vector<EntityNode> getRelatedEntities(const std::string& id, int maxDistance = 2);
    // The walk from the id with distance 2, reduced to one kind, in walk order.
    std::vector<EntityNode> getProjectsForPerson(const std::string& personId);
    std::vector<EntityNode> getTopicsForProject(const std::string& projectId);
    std::vector<EntityNode> getRecentDecisions(const std::string& projectId);

    // Every node whose name, or else id, contains `query` ignoring case; every
    // node for an empty query. In id order; no ranking and no limit.
    std::vector<EntityNode> searchEntities(const std::string& query);
    // The same nodes in the same order, each handed to `visit` as it stands in
    // the copy, for a caller that only reads them. Not under the lock.
    void visitEntities(const std::string& query, const std::function<void(const EntityNode&)>& visit);
    // The same nodes in the same order, each as the compact text of its keyed
    // form (EntityNode::toJson written by json::serialize), made once per
    // reload: a search that answers over the wire copies text instead of
    // building and writing a JSON tree per node per request.
    void visitEntityJson(const std::string& query, const std::function<void(std::string_view)>& visit);

private:
    using NodeMap = std::map<std::string, EntityNode>;
    using Adjacency = std::map<std::string, std::vector<std::string>>;
    // What a search compares, made once per reload: lower-casing every
    // node's name and id for each query cost more than the rest of it.
    struct SearchKey {
        std::string name;
        std::string id;
        const EntityNode* node;
        std::string json;
        // A bit for every three bytes in a row of the name or the id (hashed
        // to 128): a key without all of a query's bits cannot hold it, so
        // most keys are passed over without a substring search.
        std::array<std::uint64_t, 2> trigrams;
    };
    // One reload's copy, never changed once made.
    struct Snapshot {
        NodeMap nodes;
        Adjacency adjacency;
        // In id order, pointing into `nodes`.
        std::vector<SearchKey> searchKeys;
    };

    // Reloads when stale, then hands out the (shared, immutable) copy.
    std::shared_ptr<const Snapshot> ensureCacheIsValid();
    std::vector<EntityNode> relatedOfType(const std::string& id, EntityType type);
    // Calls `visit` with every search key that `query` matches, in id order.
    void visitKeys(const std::string& query, const std::function<void(const SearchKey&)>& visit);

    DatabaseManager& database_;
    const Clock& clock_;
    std::mutex lock_;
    std::shared_ptr<const Snapshot> cached_;
    double lastLoadedTimestamp_ = 0;
};

}  // namespace qm
