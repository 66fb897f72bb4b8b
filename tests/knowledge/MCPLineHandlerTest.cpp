/*
 * Tests the handler that splits a batch of newline-ended text into JSON-RPC requests, runs each on
 * a work queue and writes one compact reply line per request to its connection. replies() hands
 * over a whole batch, waits until each queued line has either a reply or a recorded skip, and
 * parses only the replies that batch produced. The queue has one worker, so replies come back in
 * the order of their lines, which the id test relies on. The tests cover id echoing, graph search
 * replies, lines that get no reply, the nesting limit and failed sends.
 */
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "base/Json.h"
#include "base/Log.h"
#include "knowledge/MCPHandlerFixture.h"
#include "knowledge/MCPLineHandler.h"
#include "knowledge/RecordingConnection.h"
#include "platform/runtime/ConcurrentQueue.h"

namespace qm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class MCPLineHandlerTest : public MCPHandlerFixture {
protected:
    // The replies to `lines`, handed over as one batch, once every line queued
    // has settled: each with exactly one reply or one skipped reply.
    std::vector<nlohmann::json> replies(const std::vector<std::string>& lines)
    {
        // Each line gets its own terminator, so the batch holds only whole lines.
        std::string batch;
        for (const auto& line : lines) {
            batch += line + "\n";
        }
        const std::size_t before = connection->messages().size();
        // Counted before the call so that, across several calls, only this batch's replies are
        // parsed and waited for; skipped counts lines settled without a reply.
        const std::size_t settledBefore = before + connection->skipped();
        // The return value is the number of lines that took a task; blank lines are not among
        // them, as the no-reply test shows with 11 lines and 8 queued.
        queued = lineHandler.handleLines(batch, connectionId, connection);
        // Blocks until messages plus skips reach the total, so a line that settled twice or never
        // would show in the next check.
        connection->waitForSettled(settledBefore + queued);
        const auto messages = connection->messages();
        EXPECT_EQ(messages.size() + connection->skipped(), settledBefore + queued)
            << "every line queued settles exactly once";
        std::vector<nlohmann::json> parsed;
        for (std::size_t i = before; i < messages.size(); ++i) {
            const auto& message = messages[i];
            EXPECT_TRUE(message.ends_with("\n"));
            EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line per reply";
            parsed.push_back(nlohmann::json::parse(message));
            // The line must equal the project serializer's output for the same tree, byte for
            // byte, so any extra space or different number form fails here.
            EXPECT_EQ(message, json::serialize(parsed.back()) + "\n") << "compact";
        }
        return parsed;
    }

    // nested(3) is "[[[]]]": depth levels of arrays, used as an id to reach a given nesting depth.
    static std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

    const Uuid connectionId = Uuid::random();
    std::shared_ptr<RecordingConnection> connection = std::make_shared<RecordingConnection>();
    std::size_t queued = 0;
    // A single worker keeps replies in line order.
    ConcurrentQueue queue{"com.quillmarker.test.mcpRequests", 1};
    // Declared after the queue, which must exist when the handler is built on it.
    MCPLineHandler lineHandler{handler, queue};
};

// A graph search's nodes go out as text written when the graph was loaded,
// spliced into the reply: the line must be the very one the reply's JSON
// tree would write (replies() checks that), whatever the id and the texts hold.
TEST_F(MCPLineHandlerTest, GraphSearchRepliesAreTheLinesTheirTreesWouldWrite)
{
    // The name and properties hold quotes, a newline, a tab, a backslash, an empty key and a
    // control character, and updatedAt is 1e21, so the spliced text must escape and print numbers
    // the way the serializer would.
    ASSERT_TRUE(db->saveNode("quote\"d", "person", "Zoë \"Q\"\n\tline", {{"path", "C:\\x"}, {"", "\u0001"}},
                             1.5, 1e21));
    ASSERT_TRUE(db->saveNode("plain", "tool", "qq", {}, 0, -3));
    // Invalid UTF-8 in the name and a property: whatever is written for it, the reply line must
    // still be what its parsed tree serializes to.
    ASSERT_TRUE(db->saveNode("bad", "topic", "q\xff\xfe", {{"k", "\xc3"}}, 2, 2));
    nlohmann::json nodes = nlohmann::json::array();
    // The expected nodes come from the same search the query runs; all three match because the
    // search ignores case, as the upper-case "Q" in the requests relies on.
    for (const auto& node : graph.searchEntities("q")) {
        nodes.push_back(node.toJson());
    }
    ASSERT_EQ(nodes.size(), 3u);
    // Each pair is the id member as written in the request and the value it must come back as; the
    // empty member means no id at all, so that reply must carry none.
    const std::vector<std::pair<std::string, nlohmann::json>> ids = {
        {R"("id": 7, )", 7},          {R"("id": "a\"b\u00e9", )", "a\"b\u00e9"},
        {R"("id": null, )", nullptr}, {R"("id": {"z": [1, {"a": 2}]}, )", {{"z", {1, {{"a", 2}}}}}},
        {R"("id": -0.25, )", -0.25},  {"", nullptr},
    };
    std::vector<std::string> lines;
    for (const auto& [member, id] : ids) {
        lines.push_back("{" + member + R"("method": "quillmarker.queryGraph", "params": {"query": "Q"}})");
    }
    const auto got = replies(lines);
    ASSERT_EQ(got.size(), ids.size());
    // Compared as multisets of serialized replies, so the check does not depend on reply order; a
    // null id and a missing id stay distinct because one reply has an id member and the other does
    // not.
    std::multiset<std::string> expected;
    std::multiset<std::string> seen;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        nlohmann::json reply = {{"jsonrpc", "2.0"}, {"result", {{"nodes", nodes}}}};
        // Only a request that had an id member gets one back, and "id": null is echoed as null.
        if (!ids[i].first.empty()) {
            reply["id"] = ids[i].second;
        }
        expected.insert(json::serialize(reply));
        seen.insert(json::serialize(got[i]));
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(MCPLineHandlerTest, EachObjectLineGetsOneReplyWithItsId)
{
    const auto got = replies({
        R"({"jsonrpc": "2.0", "id": 7, "method": "quillmarker.nothing"})",
        R"({"id": "seven", "method": "quillmarker.clearSuggestions", "params": {}})",
        R"({"id": null, "method": 5, "params": [1]})",
        R"({"method": "quillmarker.queryGraph", "params": "not an object"})",
        R"({"id": {"deep": [1, 2]}, "jsonrpc": "1.0", "method": "quillmarker.subscribe"})",
        "  \t{\"id\": 3.5}\r",
    });
    ASSERT_EQ(got.size(), 6u);
    // A reply always says "2.0", even to a request that sent "1.0" or no version, and an unknown
    // method is error -32601 naming the method.
    EXPECT_EQ(got[0], nlohmann::json::parse(R"({"jsonrpc": "2.0", "id": 7,
        "error": {"code": -32601, "message": "Method not found: quillmarker.nothing"}})"));
    EXPECT_EQ(got[1]["id"], "seven");
    EXPECT_EQ(got[1]["result"]["content"][0]["text"], "Suggestions cleared successfully.");
    // A method that is not a string is reported with an empty name.
    EXPECT_EQ(got[2], nlohmann::json::parse(R"({"jsonrpc": "2.0", "id": null,
        "error": {"code": -32601, "message": "Method not found: "}})"));
    // Params that are not an object give an empty node list, and a request without an id gets a
    // reply without one.
    EXPECT_EQ(got[3], nlohmann::json::parse(R"({"jsonrpc": "2.0", "result": {"nodes": []}})"));
    EXPECT_EQ(got[4]["id"], nlohmann::json::parse(R"({"deep": [1, 2]})"));
    EXPECT_EQ(got[4]["result"]["content"][0]["text"], "Subscribed to context broadcasts successfully.")
        << "the handler got the connection's id";
    // Blanks before the object and the trailing carriage return are trimmed; an object with no
    // method is answered as method not found with an empty name.
    EXPECT_EQ(got[5], nlohmann::json::parse(R"({"jsonrpc": "2.0", "id": 3.5,
        "error": {"code": -32601, "message": "Method not found: "}})"));
}

TEST_F(MCPLineHandlerTest, LinesThatAreNotRequestsGetNoReply)
{
    Log::Capture log;
    const auto got = replies({
        "",
        "   ",
        "\r",
        R"([{"id": 1, "method": "quillmarker.subscribe"}])",
        "Authorization: Bearer 0123456789abcdef",
        R"({"id": 1, "method": "quillmarker.pushMemory", "params": {"value": "hunter2)",
        "5",
        "\"text\"",
        "{\"id\": \"\xff\"}",
        R"({"id": 1} {"id": 2})",
        R"({"id": "last"})",
    });
    // Only the last line is a request object that parses; an array, a bare value and every broken
    // line get nothing.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["id"], "last");
    // Blank lines cost no task; every other line holds its place until it settles.
    EXPECT_EQ(queued, 8u);
    EXPECT_EQ(connection->skipped(), 7u);

    std::vector<std::string> failures;
    for (const auto& line : log.lines()) {
        if (line.starts_with("❌ Failed to parse JSON-RPC message: ")) {
            failures.push_back(line);
        }
        // No log line may repeat the content of a line that failed to parse.
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        EXPECT_EQ(line.find("0123456789abcdef"), std::string::npos) << line;
    }
    // The bearer line, the cut-off object, two bare values, invalid UTF-8 and trailing content;
    // blank lines and the array say nothing.
    EXPECT_EQ(failures.size(), 6u);
}

TEST_F(MCPLineHandlerTest, NestingDeeperThan128LevelsIsAParseError)
{
    // The request object is level 1; its id adds the rest.
    const std::string deepest = R"({"method": "x", "id": )" + nested(127) + "}";
    Log::Capture log;
    // The first line reaches 129 levels and is rejected; the second, at exactly 128, is answered.
    const auto got = replies({R"({"method": "x", "id": )" + nested(128) + "}", deepest});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["id"], nlohmann::json::parse(nested(127)));
    EXPECT_THAT(log.lines(),
                ElementsAre("❌ Failed to parse JSON-RPC message: nesting deeper than 128 levels"));
}

TEST_F(MCPLineHandlerTest, AFailedSendIsLoggedAndOneToAClosedConnectionIsNot)
{
    // A single-value failure is an ordinary send error, logged as a warning.
    connection->failSends({"Broken pipe"});
    {
        Log::Capture log;
        replies({R"({"id": 1})"});
        EXPECT_THAT(log.lines(), ElementsAre("⚠️ Error sending response: Broken pipe"));
    }
    // The server closed the connection while the request ran: nobody is left to answer.
    connection->failSends({"the connection is closed", true});
    Log::Capture log;
    replies({R"({"id": 2})"});
    EXPECT_THAT(log.lines(), IsEmpty());
}

}  // namespace
}  // namespace qm::test
