#include "knowledge/GraphQueryEngine.h"

#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/Json.h"
#include "base/Text.h"
#include "platform/runtime/Clock.h"
#include "store/DatabaseManager.h"

namespace qm {

namespace {

// Sets the bit of each three bytes in a row of `text`, hashed to 0-127.
void addGraphSearchTrigrams(std::string_view text, std::array<std::uint64_t, 2>& bits)
{
    for (std::size_t at = 0; at + 3 <= text.size(); ++at) {
        const std::uint32_t trigram =
            static_cast<std::uint32_t>(static_cast<unsigned char>(text[at])) |
            static_cast<std::uint32_t>(static_cast<unsigned char>(text[at + 1])) << 8 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(text[at + 2])) << 16;
        const std::uint32_t bit = (trigram * 2654435761U) >> 25;
        bits[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
}

}  // namespace

GraphQueryEngine::GraphQueryEngine(DatabaseManager& database, const Clock& clock)
    : database_(database), clock_(clock), cached_(std::make_shared<Snapshot>())
{
}

void GraphQueryEngine::invalidateCache()
{
    const std::lock_guard guard(lock_);
    lastLoadedTimestamp_ = 0;
}

std::shared_ptr<const GraphQueryEngine::Snapshot> GraphQueryEngine::ensureCacheIsValid()
{
    const std::lock_guard guard(lock_);
    const double now = clock_.now();
    // A clock set back (below the last reload) counts as stale too, or the copy
    // would stay "fresh" until the clock caught up again.
    const bool stale =
        lastLoadedTimestamp_ == 0 || now < lastLoadedTimestamp_ || now - lastLoadedTimestamp_ >= cacheTTL;
    if (stale) {
        auto snapshot = std::make_shared<Snapshot>();
        NodeMap& nodes = snapshot->nodes;
        Adjacency& adjacency = snapshot->adjacency;
        for (const auto& row : database_.fetchNodes()) {
            if (auto node = EntityNode::fromRecord(row)) {
                const std::string id = node->id();
                nodes.insert_or_assign(id, std::move(*node));
                adjacency[id].clear();
            }
        }
        // Direction, relation and properties do not matter to the index; an
        // edge whose end node was skipped still links the other end to its id.
        for (const auto& row : database_.fetchEdges()) {
            const auto source = row.find("source");
            const auto target = row.find("target");
            if (source == row.end() || target == row.end()) {
                continue;
            }
            const auto* from = std::get_if<std::string>(&source->second);
            const auto* to = std::get_if<std::string>(&target->second);
            if (!from || !to) {
                continue;
            }
            adjacency[*from].push_back(*to);
            adjacency[*to].push_back(*from);
        }
        snapshot->searchKeys.reserve(nodes.size());
        for (const auto& [id, node] : nodes) {
            SearchKey key{text::lowercased(node.name()),
                          text::lowercased(id),
                          &node,
                          json::serialize(node.toJson()),
                          {}};
            addGraphSearchTrigrams(key.name, key.trigrams);
            addGraphSearchTrigrams(key.id, key.trigrams);
            snapshot->searchKeys.push_back(std::move(key));
        }
        cached_ = std::move(snapshot);
        // The time the reload began, so a slow reload does not extend its own life.
        lastLoadedTimestamp_ = now;
    }
    return cached_;
}

std::vector<EntityNode> GraphQueryEngine::getRelatedEntities(const std::string& id, int maxDistance)
{
    const auto snapshot = ensureCacheIsValid();
    std::vector<EntityNode> result;
    if (!snapshot->nodes.contains(id)) {
        return result;
    }
    std::set<std::string> visited = {id};
    std::vector<std::pair<std::string, int>> work = {{id, 0}};
    // The work list only grows; each entry is handled once, by index.
    for (std::size_t index = 0; index < work.size(); ++index) {
        const auto [current, distance] = work[index];
        if (distance > 0) {
            if (const auto node = snapshot->nodes.find(current); node != snapshot->nodes.end()) {
                result.push_back(node->second);
            }
        }
        if (distance >= maxDistance) {
            continue;
        }
        const auto neighbours = snapshot->adjacency.find(current);
        if (neighbours == snapshot->adjacency.end()) {
            continue;
        }
        for (const auto& neighbour : neighbours->second) {
            if (visited.insert(neighbour).second) {
                work.emplace_back(neighbour, distance + 1);
            }
        }
    }
    return result;
}

std::vector<EntityNode> GraphQueryEngine::relatedOfType(const std::string& id, EntityType type)
{
    std::vector<EntityNode> kept;
    for (auto& node : getRelatedEntities(id, 2)) {
        if (node.type() == type) {
            kept.push_back(std::move(node));
        }
    }
    return kept;
}

std::vector<EntityNode> GraphQueryEngine::getProjectsForPerson(const std::string& personId)
{
    return relatedOfType(personId, EntityType::project);
}

std::vector<EntityNode> GraphQueryEngine::getTopicsForProject(const std::string& projectId)
{
    return relatedOfType(projectId, EntityType::topic);
}

// Every decision within two steps, however old and however many.
std::vector<EntityNode> GraphQueryEngine::getRecentDecisions(const std::string& projectId)
{
    return relatedOfType(projectId, EntityType::decision);
}

std::vector<EntityNode> GraphQueryEngine::searchEntities(const std::string& query)
{
    std::vector<EntityNode> found;
    visitEntities(query, [&found](const EntityNode& node) { found.push_back(node); });
    return found;
}

void GraphQueryEngine::visitEntities(const std::string& query,
                                     const std::function<void(const EntityNode&)>& visit)
{
    visitKeys(query, [&visit](const SearchKey& key) { visit(*key.node); });
}

void GraphQueryEngine::visitEntityJson(const std::string& query,
                                       const std::function<void(std::string_view)>& visit)
{
    visitKeys(query, [&visit](const SearchKey& key) { visit(key.json); });
}

void GraphQueryEngine::visitKeys(const std::string& query, const std::function<void(const SearchKey&)>& visit)
{
    const auto snapshot = ensureCacheIsValid();
    // Not trimmed: a single blank is a real query.
    const std::string needle = text::lowercased(query);
    // Every three bytes in a row of the query are three bytes in a row of a
    // key that holds it, so a key without all of the query's bits is passed
    // over; a query shorter than three bytes has none and is looked for in
    // every key.
    std::array<std::uint64_t, 2> wanted{};
    addGraphSearchTrigrams(needle, wanted);
    for (const auto& key : snapshot->searchKeys) {
        if ((key.trigrams[0] & wanted[0]) != wanted[0] || (key.trigrams[1] & wanted[1]) != wanted[1]) {
            continue;
        }
        if (key.name.find(needle) != std::string::npos || key.id.find(needle) != std::string::npos) {
            visit(key);
        }
    }
}

}  // namespace qm
