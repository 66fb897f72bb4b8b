/*
 * Keeps the MCP connections and their subscriptions in two lock-guarded tables and fans context
 * broadcasts out to them. Registering, unregistering and subscribing change the tables under the
 * lock. A broadcast copies both tables under the lock on the hub's queue, then builds and sends
 * its line outside it, so a connection unregistered after the copy may still be sent this one
 * line. Graph queries skip the queue and build their JSON on the caller's thread.
 */
#include "knowledge/MCPHubManager.h"

#include <nlohmann/json.hpp>

#include "base/Json.h"
#include "base/Log.h"
#include "knowledge/GraphQueryEngine.h"
#include "platform/runtime/Clock.h"

namespace qm {

namespace {

constexpr const char* kHubQueueLabel = "com.quillmarker.mcpHubQueue";

}  // namespace

MCPHubManager::MCPHubManager(GraphQueryEngine& graph, const Clock& clock)
    : graph_(graph), clock_(clock), queue_(kHubQueueLabel)
{
}

void MCPHubManager::registerConnection(std::shared_ptr<MCPConnectionSink> connection, const Uuid& id)
{
    const std::lock_guard guard(lock_);
    // A second registration under the same id replaces the sink but leaves that id's subscription
    // as it was.
    activeConnections_.insert_or_assign(id, std::move(connection));
}

void MCPHubManager::unregisterConnection(const Uuid& id)
{
    const std::lock_guard guard(lock_);
    activeConnections_.erase(id);
    // Both tables are cleared, so a later registration under the same id starts unsubscribed.
    subscriberConnections_.erase(id);
}

bool MCPHubManager::subscribe(const Uuid& id)
{
    {
        const std::lock_guard guard(lock_);
        // The check and the insert share one lock hold, so an unregister cannot come between them
        // and leave a subscriber with no connection.
        if (!activeConnections_.contains(id)) {
            return false;
        }
        subscriberConnections_.insert(id);
    }
    Log::print("🔌 Client " + id.string() + " successfully subscribed to context broadcasts.");
    return true;
}

void MCPHubManager::broadcastContextChange(const std::string& project, const std::string& suggestion)
{
    // Project and suggestion are captured by value because the call returns before the task runs.
    queue_.async([this, project, suggestion] {
        std::set<Uuid> subscribers;
        std::map<Uuid, std::shared_ptr<MCPConnectionSink>> connections;
        {
            const std::lock_guard guard(lock_);
            subscribers = subscriberConnections_;
            connections = activeConnections_;
        }
        if (subscribers.empty()) {
            return;
        }
        const nlohmann::json notification = {
            {"jsonrpc", "2.0"},
            {"method", "quillmarker.contextChanged"},
            {"params", {{"project", project}, {"suggestion", suggestion}, {"timestamp", clock_.now()}}},
        };
        // The writer escapes line breaks inside the texts, so this stays one line.
        const std::string line = json::serialize(notification) + "\n";
        for (const Uuid& id : subscribers) {
            const auto connection = connections.find(id);
            if (connection == connections.end()) {
                continue;
            }
            connection->second->send(line, [id](const std::optional<MCPConnectionSink::SendError>& error) {
                // A connection closed meanwhile was unregistered; its close is no send error.
                if (error && !error->connectionClosed) {
                    Log::print("❌ MCP Broadcast Send Error to " + id.string() + ": " + error->description);
                }
            });
        }
    });
}

std::string MCPHubManager::handleGraphQuery(const std::string& query)
{
    // The nodes' texts were written once, when the graph's copy was made.
    std::string nodes = R"({"nodes":[)";
    graph_.visitEntityJson(query, [&nodes](std::string_view node) {
        // A comma goes before every node but the first, since the text ends in '[' only until a
        // node is appended: nodes a and b give {"nodes":[a,b]}.
        if (nodes.back() != '[') {
            nodes += ',';
        }
        nodes += node;
    });
    nodes += "]}";
    return nodes;
}

}  // namespace qm
