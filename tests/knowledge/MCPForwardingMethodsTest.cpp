/*
 * Tests the handler methods that pass requests on to other parts: the suggestion queue, the AI
 * generator fake, the broadcast hub and the knowledge-graph tables. Each test sends requests
 * through the fixture's call or start helpers. It then checks both the JSON-RPC reply and what
 * reached the collaborator: queued titles, recorded AI calls, connection lines or database rows.
 * Parameter checks are covered case by case, including which wrongly typed values are rejected and
 * which are quietly replaced by defaults. Write failures are forced with SQLite triggers or
 * foreign keys and checked against the error reply and the logged message.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "base/Log.h"
#include "base/PlatformError.h"
#include "knowledge/MCPHandlerFixture.h"
#include "knowledge/RecordingConnection.h"

namespace qm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = MCPAIGenerator::Action::Kind;
using MCPForwardingMethodsTest = MCPHandlerFixture;

// Lists the active suggestions' titles in the order the queue returns them, so ElementsAre can
// check order and content together.
std::vector<std::string> titlesIn(MCPSuggestionQueue& queue)
{
    std::vector<std::string> titles;
    for (const auto& suggestion : queue.getActiveSuggestions()) {
        titles.push_back(suggestion.title);
    }
    return titles;
}

TEST_F(MCPForwardingMethodsTest, PushedSuggestionsAreQueuedWhenEveryElementIsAnObject)
{
    const auto invalid = error(-32602, "Invalid params: 'suggestions' array required");
    // A single non-object element rejects the whole array, and a string holding JSON is not an
    // array; none of these queue anything.
    for (const auto& params : std::vector<nlohmann::json>{
             nlohmann::json::object(),
             {{"suggestions", {{"title", "a"}, {"actionText", "b"}}}},  // an object, not an array
             nlohmann::json::parse(R"({"suggestions": [{"title": "a", "actionText": "b"}, 5]})"),
             nlohmann::json::parse(R"({"suggestions": "[]"})"),
         }) {
        EXPECT_EQ(call("quillmarker.pushSuggestions", params), invalid) << params.dump();
    }
    EXPECT_THAT(titlesIn(suggestions), IsEmpty());

    EXPECT_EQ(sentence(call("quillmarker.pushSuggestions", nlohmann::json::parse(R"({"suggestions": []})"))),
              "Pushed 0 suggestions successfully.");
    // Every element counts in the sentence, also the one the queue skips.
    EXPECT_EQ(sentence(call("quillmarker.pushSuggestions", nlohmann::json::parse(R"({"suggestions": [
                  {"title": "Open the plan", "actionText": "open plan.md"}, {"title": "no action"}]})"))),
              "Pushed 2 suggestions successfully.");
    // The element without an actionText was counted in the reply sentence above but never reached
    // the queue.
    EXPECT_THAT(titlesIn(suggestions), ElementsAre("Open the plan"));
}

TEST_F(MCPForwardingMethodsTest, ClearingTakesAListOfIdsOrEverything)
{
    // Each push adds two suggestions, "a" then "b", and returns the whole active list, so held[0]
    // is "a".
    const auto push = [&] {
        call("quillmarker.pushSuggestions", nlohmann::json::parse(R"({"suggestions": [
            {"title": "a", "actionText": "x"}, {"title": "b", "actionText": "x"}]})"));
        return suggestions.getActiveSuggestions();
    };
    const auto held = push();
    // A list with one valid id removes only that suggestion.
    EXPECT_EQ(sentence(call("quillmarker.clearSuggestions", {{"ids", {held[0].id.string()}}})),
              "Suggestions cleared successfully.");
    EXPECT_THAT(titlesIn(suggestions), ElementsAre("b"));

    // Each case starts from "b" left over (first pass) or an empty queue, adds two more, and must
    // end empty: no ids, a bare string, or a list holding a non-string all clear everything.
    for (const auto& params : std::vector<nlohmann::json>{
             nlohmann::json::object(),
             {{"ids", held[1].id.string()}},  // a single text is no list: everything goes
             nlohmann::json::parse(R"({"ids": ["x", 5]})"),
         }) {
        push();
        EXPECT_EQ(sentence(call("quillmarker.clearSuggestions", params)),
                  "Suggestions cleared successfully.");
        EXPECT_THAT(titlesIn(suggestions), IsEmpty()) << params.dump();
    }
}

TEST_F(MCPForwardingMethodsTest, TheAIActionAndLimitComeFromTheParameters)
{
    struct Case {
        nlohmann::json params;
        MCPAIGenerator::Action action;
        std::int64_t maxTokens;
    };
    // Action names match without regard to case; translate defaults its argument to "English" and
    // rewrite to "professional", and rewrite ignores language. maxTokens defaults to 1024 and
    // takes only whole numbers: 64.0 becomes 64 and -5 passes as is, while "500" and 2.5 fall back
    // to the default.
    const std::vector<Case> cases = {
        {{{"prompt", "Hello"}}, {Kind::custom, "Hello"}, 1024},
        {{{"prompt", "Hello"}, {"action", "TrAnSlAtE"}}, {Kind::translate, "English"}, 1024},
        {{{"prompt", "Hello"}, {"action", "translate"}, {"language", "French"}, {"maxTokens", 200}},
         {Kind::translate, "French"},
         200},
        {{{"prompt", "Hello"}, {"action", "Rewrite"}}, {Kind::rewrite, "professional"}, 1024},
        {{{"prompt", "Hello"}, {"action", "rewrite"}, {"style", "casual"}, {"language", "German"}},
         {Kind::rewrite, "casual"},
         1024},
        {{{"prompt", "Hello"}, {"action", "EXPLAIN"}, {"maxTokens", "500"}}, {Kind::explain, ""}, 1024},
        {{{"prompt", "Hello"}, {"action", "summarize"}, {"maxTokens", 64.0}}, {Kind::summarize, ""}, 64},
        {{{"prompt", "Hello"}, {"action", "summarise"}, {"maxTokens", -5}}, {Kind::custom, "Hello"}, -5},
        {{{"prompt", ""}, {"action", 3}, {"maxTokens", 2.5}}, {Kind::custom, ""}, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.dump());
        ai.calls.clear();
        // The reply fields come straight from the AI fake's result, and estimatedTokens passes
        // through as a number.
        EXPECT_EQ(call("quillmarker.triggerAI", c.params),
                  nlohmann::json::parse(R"({"jsonrpc": "2.0", "id": 1, "result": {"text": "Bonjour",
                      "provider": "OpenAI", "model": "gpt-4o-mini", "estimatedTokens": 12}})"));
        ASSERT_EQ(ai.calls.size(), 1u);
        EXPECT_EQ(ai.calls[0].prompt, c.params["prompt"]);
        EXPECT_EQ(ai.calls[0].action, c.action);
        EXPECT_EQ(ai.calls[0].maxTokens, c.maxTokens);
    }

    ai.calls.clear();
    // A missing prompt, a non-string one, or text under another key is rejected before the
    // generator is called.
    for (const auto& params :
         {nlohmann::json::object(), nlohmann::json{{"prompt", 5}}, nlohmann::json{{"text", "x"}}}) {
        EXPECT_EQ(call("quillmarker.triggerAI", params),
                  error(-32602, "Invalid params: 'prompt' string required"));
    }
    EXPECT_THAT(ai.calls, IsEmpty());

    // The fake's next outcome is no result plus a thrown PlatformError, and the error reply
    // prefixes that error's message.
    ai.next = {std::nullopt, std::make_exception_ptr(PlatformError(
                                 "AISuggestionEngine", 1, "No API key for Anthropic. Add one in Settings."))};
    EXPECT_EQ(call("quillmarker.triggerAI", {{"prompt", "x"}}),
              error(-32000, "AI Generation error: No API key for Anthropic. Add one in Settings."));
}

TEST_F(MCPForwardingMethodsTest, AnAIReplyWaitsForTheEngineWithoutHoldingUpOtherRequests)
{
    // A deferred fake holds the AI call until answerPending runs, which lets the test show other
    // requests are answered while it waits.
    ai.deferred = true;
    auto answer = start("quillmarker.triggerAI", {{"prompt", "slow"}}, nlohmann::json("ai"));
    // A zero wait that times out shows no reply has been delivered yet.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // A second request is answered in full while the AI reply is still pending.
    EXPECT_EQ(sentence(call("quillmarker.clearSuggestions")), "Suggestions cleared successfully.");
    // The pending call is answered from another thread, and the join ensures that happens before
    // the wait below.
    std::thread([&] { ai.answerPending(); }).join();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto reply = answer.get();
    // The reply carries the caller's string id, not the fixture's default numeric one.
    EXPECT_EQ(reply["id"], "ai");
    EXPECT_EQ(reply["result"]["text"], "Bonjour");
}

TEST_F(MCPForwardingMethodsTest, SubscribingNeedsTheCallersConnection)
{
    // Without a connection id the request cannot be tied to any connection.
    EXPECT_EQ(call("quillmarker.subscribe"), error(-32000, "Connection ID context missing for subscription"));

    auto connection = std::make_shared<RecordingConnection>();
    const Uuid id = Uuid::random();
    hub.registerConnection(connection, id);
    // Subscribing twice with the same id succeeds both times.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sentence(call("quillmarker.subscribe", nlohmann::json::object(), nlohmann::json(1), id)),
                  "Subscribed to context broadcasts successfully.");
    }
    hub.broadcastContextChange("app", "Back to app");
    const auto lines = connection->waitFor(1);
    // After two subscriptions the connection still receives a single line for one broadcast.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["params"]["project"], "app");
}

TEST_F(MCPForwardingMethodsTest, QueryGraphReturnsTheHubsNodes)
{
    ASSERT_TRUE(db->saveNode("app", "project", "Quillmarker", {{"path", "/home/ada/app"}}, 1, 2));
    ASSERT_TRUE(db->saveNode("git", "tool", "git", {}, 3, 4));
    // The query "QUILL" matches the name "Quillmarker" regardless of case, and the second node's
    // name does not match. Timestamps saved as integers come back as floating-point numbers.
    EXPECT_EQ(call("quillmarker.queryGraph", {{"query", "QUILL"}}),
              nlohmann::json::parse(R"({"jsonrpc": "2.0", "id": 1, "result": {"nodes": [{"id": "app",
                  "type": "project", "name": "Quillmarker", "properties": {"path": "/home/ada/app"},
                  "createdAt": 1.0, "updatedAt": 2.0}]}})"));
    // A missing query and a non-string one both give the same result as an empty query passed
    // straight to the hub.
    for (const auto& params : {nlohmann::json::object(), nlohmann::json{{"query", 7}}}) {
        EXPECT_EQ(call("quillmarker.queryGraph", params)["result"],
                  nlohmann::json::parse(hub.handleGraphQuery("")))
            << params.dump();
    }
}

TEST_F(MCPForwardingMethodsTest, PushedNodesAreStoredBeforeTheReply)
{
    const auto invalid = error(-32602, "Invalid params: 'id', 'type', and 'name' are required");
    // Type must match an allowed name exactly, so "Person" and "people" are refused along with
    // missing fields and a numeric id.
    for (const auto& params : std::vector<nlohmann::json>{
             {{"type", "person"}, {"name", "Ada"}},
             {{"id", "ada"}, {"name", "Ada"}},
             {{"id", "ada"}, {"type", "person"}},
             {{"id", "ada"}, {"type", "Person"}, {"name", "Ada"}},
             {{"id", "ada"}, {"type", "people"}, {"name", "Ada"}},
             {{"id", 1}, {"type", "person"}, {"name", "Ada"}},
         }) {
        EXPECT_EQ(call("quillmarker.pushNode", params), invalid) << params.dump();
    }
    EXPECT_THAT(nodeIds(), IsEmpty());

    const nlohmann::json success = {{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"success", true}}}};
    // Both timestamps of a pushed node come from the fixture clock, fractions of a second
    // included.
    clock.set(1'750'000'000.75);
    EXPECT_EQ(
        call("quillmarker.pushNode",
             {{"id", "ada"}, {"type", "person"}, {"name", "Ada"}, {"properties", {{"email", "a@b.c"}}}}),
        success);
    EXPECT_EQ(call("quillmarker.pushNode",
                   {{"id", "git"}, {"type", "tool"}, {"name", "git"}, {"properties", {{"since", 2020}}}}),
              success);
    const auto nodes = db->fetchNodes();
    ASSERT_EQ(nodes.size(), 2u);
    for (const auto& row : nodes) {
        EXPECT_EQ(std::get<double>(row.at("created_at")), 1'750'000'000.75);
        EXPECT_EQ(std::get<double>(row.at("updated_at")), 1'750'000'000.75);
        const auto& properties = std::get<DatabaseManager::StringMap>(row.at("properties"));
        if (std::get<std::string>(row.at("id")) == "ada") {
            EXPECT_EQ(properties, (DatabaseManager::StringMap{{"email", "a@b.c"}}));
        } else {
            // Properties are kept only when every value is a string.
            EXPECT_TRUE(properties.empty()) << "a number among the properties drops them all";
        }
    }

    ASSERT_TRUE(db->executeNonQuery(
        "CREATE TRIGGER refuse BEFORE INSERT ON kg_nodes BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    Log::Capture log;
    // With the trigger in place the insert aborts, and the reply gives a generic error while the
    // log carries SQLite's message.
    EXPECT_EQ(call("quillmarker.pushNode", {{"id", "bob"}, {"type", "person"}, {"name", "Bob"}}),
              error(-32000, "Failed to store node"));
    EXPECT_TRUE(log.contains("❌ SQLite Error Node Save: refused"));
}

TEST_F(MCPForwardingMethodsTest, AnEdgeWhoseEndHasNoNodeIsRefused)
{
    const auto invalid =
        error(-32602, "Invalid params: 'id', 'source', 'target', and 'relationship' are required");
    // A null relationship is rejected the same way as a missing one.
    for (const auto& params : std::vector<nlohmann::json>{
             {{"source", "a"}, {"target", "b"}, {"relationship", "r"}},
             {{"id", "e"}, {"target", "b"}, {"relationship", "r"}},
             {{"id", "e"}, {"source", "a"}, {"relationship", "r"}},
             {{"id", "e"}, {"source", "a"}, {"target", "b"}},
             {{"id", "e"}, {"source", "a"}, {"target", "b"}, {"relationship", nullptr}},
         }) {
        EXPECT_EQ(call("quillmarker.pushEdge", params), invalid) << params.dump();
    }

    const nlohmann::json edge = {{"id", "e1"},
                                 {"source", "ada"},
                                 {"target", "app"},
                                 {"relationship", "works_on"},
                                 {"properties", {{"role", "lead"}}}};
    {
        Log::Capture log;
        // Neither endpoint exists yet, so the edges table's foreign key refuses the insert; that
        // failure surfaces as the generic store error.
        EXPECT_EQ(call("quillmarker.pushEdge", edge), error(-32000, "Failed to store edge"));
        EXPECT_TRUE(log.contains("❌ SQLite Error Edge Save: FOREIGN KEY constraint failed"));
    }
    EXPECT_THAT(edgeIds(), IsEmpty());

    // The node pushes are answered after their writes, so the edge that follows finds them.
    call("quillmarker.pushNode", {{"id", "ada"}, {"type", "person"}, {"name", "Ada"}});
    call("quillmarker.pushNode", {{"id", "app"}, {"type", "project"}, {"name", "App"}});
    // With both nodes stored, the same edge parameters now succeed.
    EXPECT_EQ(call("quillmarker.pushEdge", edge),
              (nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"success", true}}}}));
    const auto edges = db->fetchEdges();
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(std::get<DatabaseManager::StringMap>(edges[0].at("properties")),
              (DatabaseManager::StringMap{{"role", "lead"}}));
    // The edge's creation time is the fixture clock's current value.
    EXPECT_EQ(std::get<double>(edges[0].at("created_at")), clock.now());
}

}  // namespace
}  // namespace qm::test
