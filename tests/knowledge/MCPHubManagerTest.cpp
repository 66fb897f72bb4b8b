/*
 * Tests the hub that keeps connections by id, lets registered ones subscribe, and sends every
 * subscriber one JSON-RPC notification line per broadcast. The fixture builds a hub over a graph
 * query engine and a test clock, with two recording connections that keep each line handed to
 * them. A test registers, subscribes and broadcasts, then reads the recorded lines, either with
 * waitFor(n) when a line is expected or after flush() when none is. Log captures check what the
 * hub reports, and the last test checks the keyed JSON form of a graph query reply.
 */
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "base/Log.h"
#include "knowledge/GraphQueryEngine.h"
#include "knowledge/KnowledgeDatabaseTest.h"
#include "knowledge/MCPHubManager.h"
#include "knowledge/RecordingConnection.h"

namespace qm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class MCPHubManagerTest : public KnowledgeDatabaseTest {
protected:
    // Waits for the broadcasts asked for so far.
    void flush()
    {
        // Destroying the hub is what the wait relies on; the new hub starts empty, so a test that
        // goes on after flush() registers its connections again.
        hub.reset();
        hub = std::make_unique<MCPHubManager>(graph, clock);
    }

    // Declared before the hub because members are built in order and the hub is given this engine.
    GraphQueryEngine graph{*db, clock};
    std::unique_ptr<MCPHubManager> hub = std::make_unique<MCPHubManager>(graph, clock);
    std::shared_ptr<RecordingConnection> first = std::make_shared<RecordingConnection>();
    std::shared_ptr<RecordingConnection> second = std::make_shared<RecordingConnection>();
    // Fresh random ids per test, so the log lines matched below name exactly these connections.
    const Uuid firstId = Uuid::random();
    const Uuid secondId = Uuid::random();
};

TEST_F(MCPHubManagerTest, ABroadcastIsOneNotificationLinePerSubscriber)
{
    hub->registerConnection(first, firstId);
    hub->registerConnection(second, secondId);
    {
        Log::Capture log;
        EXPECT_TRUE(hub->subscribe(firstId));
        // A second subscribe still returns true and logs again, yet the broadcast below reaches
        // this connection only once.
        EXPECT_TRUE(hub->subscribe(firstId));
        EXPECT_EQ(
            log.count("🔌 Client " + firstId.string() + " successfully subscribed to context broadcasts."),
            2u);
    }
    // The fraction checks the timestamp is sent as the clock's full value, not whole seconds.
    clock.set(1'750'000'000.25);
    // The suggestion holds a newline and quotes so the check below can see them escaped inside one
    // line.
    hub->broadcastContextChange("app", "Back to app:\nopen the \"plan\"");

    const auto lines = first->waitFor(1);
    ASSERT_THAT(lines, ::testing::SizeIs(1)) << "subscribed twice, sent once";
    const std::string& line = lines[0];
    ASSERT_TRUE(line.ends_with("\n"));
    // The one newline must be the terminator: the newline inside the suggestion goes out as an
    // escape.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "line breaks inside the texts are escaped";
    // Compared as parsed JSON, so key order and spacing are free while every field and value must
    // match.
    EXPECT_EQ(nlohmann::json::parse(line), nlohmann::json::parse(R"({"jsonrpc": "2.0",
        "method": "quillmarker.contextChanged",
        "params": {"project": "app", "suggestion": "Back to app:\nopen the \"plan\"", "timestamp": 1750000000.25}})"));

    flush();
    EXPECT_THAT(second->messages(), IsEmpty()) << "registered, never subscribed";
}

TEST_F(MCPHubManagerTest, ClosedOrUnregisteredConnectionsGetNothing)
{
    {
        Log::Capture log;
        // An unknown id is refused without any subscription log line.
        EXPECT_FALSE(hub->subscribe(firstId)) << "not registered";
        EXPECT_FALSE(log.contains("🔌"));
    }
    hub->registerConnection(first, firstId);
    // Registered but not subscribed: this broadcast must reach no one.
    hub->broadcastContextChange("app", "not yet subscribed");
    flush();
    EXPECT_THAT(first->messages(), IsEmpty());

    // flush() replaced the hub, so both connections are registered again here.
    hub->registerConnection(first, firstId);
    hub->registerConnection(second, secondId);
    ASSERT_TRUE(hub->subscribe(firstId));
    ASSERT_TRUE(hub->subscribe(secondId));
    hub->unregisterConnection(secondId);
    // Unregistering the same id a second time must leave the other connection's subscription
    // intact.
    hub->unregisterConnection(secondId);
    // Re-registering under the same id does not bring the subscription back.
    hub->registerConnection(second, secondId);
    hub->broadcastContextChange("app", "hello");
    flush();
    // Only "hello": the earlier broadcast went to the hub that flush() discarded.
    EXPECT_EQ(first->messages().size(), 1u);
    EXPECT_THAT(second->messages(), IsEmpty());
}

TEST_F(MCPHubManagerTest, AFailedSendIsLoggedAndTheSubscriberKept)
{
    hub->registerConnection(first, firstId);
    ASSERT_TRUE(hub->subscribe(firstId));
    // The connection's sends now fail with this message, and the attempt is still recorded, which
    // is what waitFor counts.
    first->failSends({"Connection reset by peer"});
    {
        Log::Capture log;
        hub->broadcastContextChange("app", "one");
        first->waitFor(1);
        // Exactly one log line, naming the connection id and the send error.
        EXPECT_THAT(log.lines(), ElementsAre("❌ MCP Broadcast Send Error to " + firstId.string() +
                                             ": Connection reset by peer"));
    }
    hub->broadcastContextChange("app", "two");
    // Both broadcasts were attempted, so the failure did not drop the subscriber.
    EXPECT_EQ(first->waitFor(2).size(), 2u);
}

// A broadcast can leave just before the server closes a connection; that close
// is the server's own doing and no failed send.
TEST_F(MCPHubManagerTest, ASendToAConnectionClosedMeanwhileIsNotAnError)
{
    hub->registerConnection(first, firstId);
    ASSERT_TRUE(hub->subscribe(firstId));
    // The second value marks the failure as a close made by the server, which the hub does not
    // log.
    first->failSends({"the connection is closed", true});
    Log::Capture log;
    hub->broadcastContextChange("app", "one");
    first->waitFor(1);
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(MCPHubManagerTest, GraphQueryListsTheMatchingNodesInKeyedForm)
{
    // The arguments are id, type, name, properties, createdAt and updatedAt, as the expected reply
    // shows.
    ASSERT_TRUE(
        db->saveNode("ada@example.com", "person", "ada", {{"email", "ada@example.com"}}, 10.5, 20.25));
    ASSERT_TRUE(db->saveNode("git", "tool", "git", {}, 1, 2));
    // The upper-case query matches "ada", so matching ignores case, and "git" is left out.
    EXPECT_EQ(nlohmann::json::parse(hub->handleGraphQuery("ADA")),
              nlohmann::json::parse(R"({"nodes": [{"id": "ada@example.com",
        "type": "person", "name": "ada", "properties": {"email": "ada@example.com"},
        "createdAt": 10.5, "updatedAt": 20.25}]})"));
    // No match is the exact compact text with an empty node list.
    EXPECT_EQ(hub->handleGraphQuery("nothing"), R"({"nodes":[]})");
    // An empty query matches every node saved.
    EXPECT_EQ(nlohmann::json::parse(hub->handleGraphQuery(""))["nodes"].size(), 2u);
}

}  // namespace
}  // namespace qm::test
