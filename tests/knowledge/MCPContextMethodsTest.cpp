/*
 * Exercises the context and memory methods of the request handler through the shared fixture,
 * whose call helper sends one request and returns the full JSON-RPC reply. Context pushes go to
 * the single mcp_context row and come back through queryContext. QueryContextTest focuses
 * simulated text fields and checks how each is classified and labelled. Memory pushes are sealed
 * by the fixture's test sealer, or by a FieldMemorySealer built over a FieldMemoryEngine, before
 * they reach mcp_knowledge. SQLite triggers that abort inserts stand in for write failures, so
 * each error reply can be traced to a failed write.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "base/Log.h"
#include "knowledge/FieldMemorySealer.h"
#include "knowledge/MCPHandlerFixture.h"
#include "platform/sim/accessibility/SimTextField.h"
#include "store/PrivacyFirewall.h"
#include "store/sim/SimSecretStore.h"
#include "suggestions/FieldMemoryEngine.h"

namespace qm::test {
namespace {

using MCPContextMethodsTest = MCPHandlerFixture;

// "quillmarker.queryContext" with a pushed context and no focused field.
nlohmann::json queryWithoutFocus(const nlohmann::json& pushed)
{
    return {
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"result", {{"activeApplication", ""}, {"focusedContext", "unknown"}, {"pushedContext", pushed}}}};
}

TEST_F(MCPContextMethodsTest, EveryContextPushReplacesTheWholeRow)
{
    // Before any push the reply carries no pushedContext key at all, not an empty object.
    EXPECT_EQ(call("quillmarker.queryContext"),
              (nlohmann::json{{"jsonrpc", "2.0"},
                              {"id", 1},
                              {"result", {{"activeApplication", ""}, {"focusedContext", "unknown"}}}}))
        << "no context pushed yet";

    const auto full = nlohmann::json::parse(R"({"project": "app", "topic": "storage", "relatedNotes": "a.md",
        "activeDecision": "use SQLite", "metadata": {"n": 1, "deep": {"list": [true, null]}}})");
    EXPECT_EQ(sentence(call("quillmarker.pushContext", full)), "Context pushed successfully.");
    // Nested metadata, including null and Boolean list items, comes back unchanged.
    EXPECT_EQ(call("quillmarker.queryContext"), queryWithoutFocus(full));

    struct Case {
        const char* name;
        nlohmann::json params;
        nlohmann::json pushed;
    };
    // Each push is compared against the one before it, so the order matters: every case starts
    // from the row the previous case left behind.
    const std::vector<Case> cases = {
        {"nothing pushed stores five NULLs",
         nlohmann::json::object(),
         {{"project", ""}, {"topic", ""}, {"relatedNotes", ""}, {"activeDecision", ""}}},
        {"a field left out is cleared",
         {{"project", "other"}},
         {{"project", "other"}, {"topic", ""}, {"relatedNotes", ""}, {"activeDecision", ""}}},
        {"mistyped values count as missing",
         {{"project", 5},
          {"topic", nullptr},
          {"relatedNotes", {"a"}},
          {"activeDecision", true},
          {"metadata", "{}"}},
         {{"project", ""}, {"topic", ""}, {"relatedNotes", ""}, {"activeDecision", ""}}},
        {"empty metadata is an object too",
         {{"metadata", nlohmann::json::object()}},
         {{"project", ""},
          {"topic", ""},
          {"relatedNotes", ""},
          {"activeDecision", ""},
          {"metadata", nlohmann::json::object()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentence(call("quillmarker.pushContext", c.params)), "Context pushed successfully.");
        EXPECT_EQ(call("quillmarker.queryContext"), queryWithoutFocus(c.pushed));
    }
    // However many pushes ran above, the table still holds one row, so each push overwrites it
    // rather than appending; the count comes back as the text "1".
    EXPECT_EQ(db->executeQuery("SELECT COUNT(*) AS n FROM mcp_context;").front().at("n"), "1");
}

TEST_F(MCPContextMethodsTest, AContextTheDatabaseRefusesIsAnError)
{
    // The trigger aborts every insert into mcp_context, so the push reaches the database and fails
    // there, and the handler answers with the generic -32000 error.
    ASSERT_TRUE(db->executeNonQuery(
        "CREATE TRIGGER refuse BEFORE INSERT ON mcp_context BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    EXPECT_EQ(call("quillmarker.pushContext", {{"project", "app"}}),
              error(-32000, "Failed to store context"));
}

class QueryContextTest : public MCPHandlerFixture {
protected:
    // The editor and window members are built after the base fixture's desktop and before this
    // body, so the editor can be activated here and the event loop drained until its focus state
    // settles.
    QueryContextTest()
    {
        editor.activate();
        loop.runUntilIdle();
    }

    // Adds a field to the same window on every call and focuses it, draining the loop so the next
    // query sees the new focus; earlier fields stay in the window but lose focus.
    SimTextField field(SimTextFieldSpec spec)
    {
        auto field = window.addTextField(spec);
        field.focus();
        loop.runUntilIdle();
        return field;
    }

    nlohmann::json query(const nlohmann::json& params = nlohmann::json::object())
    {
        // Returns only the result object, so cases can be compared without the JSON-RPC envelope.
        return call("quillmarker.queryContext", params)["result"];
    }

    SimApplication editor = desktop.addApplication("com.example.editor", "Editor");
    SimElement window = editor.addWindow("Draft — notes.md");
};

TEST_F(QueryContextTest, TheFocusedFieldIsClassifiedByItsDescriptions)
{
    struct Case {
        const char* name;
        SimTextFieldSpec spec;
        nlohmann::json expected;
    };
    // Every field holds the same value, so a missing "text" key in an expectation shows the text
    // was withheld rather than empty.
    const auto spec = [](SimTextKind kind, std::string placeholder, std::string title,
                         std::string description) {
        SimTextFieldSpec s;
        s.kind = kind;
        s.value = "typed text";
        s.placeholder = std::move(placeholder);
        s.title = std::move(title);
        s.description = std::move(description);
        return s;
    };
    const std::vector<Case> cases = {
        {"a secure field is a password field and shows no text",
         spec(SimTextKind::secure, "", "", ""),
         {{"focusedContext", "password"}}},
        {"a PIN code is a password too, whatever else it says",
         spec(SimTextKind::singleLine, "Login PIN Code", "", ""),
         {{"focusedContext", "password"}, {"focusedLabel", "Login PIN Code"}}},
        {"mail wins over search",
         spec(SimTextKind::singleLine, "Search mail", "", ""),
         {{"focusedContext", "email"}, {"focusedLabel", "Search mail"}, {"text", "typed text"}}},
        {"a search field by its role description",
         [&] {
             auto s = spec(SimTextKind::singleLine, "", "", "");
             s.subrole = "AXSearchField";
             return s;
         }(),
         {{"focusedContext", "search"}, {"text", "typed text"}}},
        {"the title is the label without a placeholder",
         spec(SimTextKind::singleLine, "", "Find in page", "ignored"),
         {{"focusedContext", "search"}, {"focusedLabel", "Find in page"}, {"text", "typed text"}}},
        {"the description is the label without either",
         spec(SimTextKind::multiLine, "", "", "Body"),
         {{"focusedContext", "plainText"}, {"focusedLabel", "Body"}, {"text", "typed text"}}},
        {"a plain field without any label",
         spec(SimTextKind::singleLine, "", "", ""),
         {{"focusedContext", "plainText"}, {"text", "typed text"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field(c.spec);
        // Every case expects the editor's bundle identifier and the window title on top of its own
        // keys.
        auto expected = c.expected;
        expected["activeApplication"] = "com.example.editor";
        expected["windowTitle"] = "Draft — notes.md";
        EXPECT_EQ(query({{"includeText", true}}), expected);
        expected.erase("text");
        EXPECT_EQ(query(), expected) << "no text unless asked for";
        // includeText must be the Boolean true; the string "true" is treated like no flag.
        EXPECT_EQ(query({{"includeText", "true"}}), expected) << "a text is no Boolean";
    }
}

TEST_F(QueryContextTest, TheTextIsTheLast250Characters)
{
    SimTextFieldSpec spec;
    spec.kind = SimTextKind::multiLine;
    // 900 plain letters, then 100 characters of two code points each.
    spec.value = std::string(900, 'x');
    for (int i = 0; i < 100; ++i) {
        spec.value += "e\u0301";
    }
    field(spec);
    std::string expected(150, 'x');
    for (int i = 0; i < 100; ++i) {
        expected += "e\u0301";
    }
    EXPECT_EQ(query({{"includeText", true}})["text"], expected);
}

TEST_F(MCPContextMethodsTest, MemoriesAreSealedAndReplacedByKey)
{
    // The same message covers a missing key, value or context and a non-string one, including
    // null.
    const std::string invalid = "Invalid params: 'key', 'value', and 'context' strings required";
    for (const auto& params : std::vector<nlohmann::json>{
             {{"key", "k"}, {"value", "v"}},
             {{"key", "k"}, {"context", "c"}},
             {{"value", "v"}, {"context", "c"}},
             {{"key", 1}, {"value", "v"}, {"context", "c"}},
             {{"key", "k"}, {"value", nullptr}, {"context", "c"}},
         }) {
        EXPECT_EQ(call("quillmarker.pushMemory", params), error(-32602, invalid)) << params.dump();
    }
    // None of the rejected pushes leaves a row behind.
    EXPECT_TRUE(db->fetchAllMCPKnowledge().empty());

    const auto stored = call("quillmarker.pushMemory",
                             {{"key", "wifi"}, {"value", "hunter2"}, {"context", "home"}, {"tags", 5}});
    EXPECT_EQ(sentence(stored), "Knowledge memory stored securely.");
    // The stored value must not appear anywhere in the reply text.
    EXPECT_EQ(stored.dump().find("hunter2"), std::string::npos);
    EXPECT_EQ(
        sentence(call("quillmarker.pushMemory",
                      {{"key", "wifi"}, {"value", "correct horse"}, {"context", "office"}, {"tags", "net"}})),
        "Knowledge memory stored securely.");
    // Empty strings pass the string check and are stored under the empty key.
    EXPECT_EQ(sentence(call("quillmarker.pushMemory", {{"key", ""}, {"value", ""}, {"context", ""}})),
              "Knowledge memory stored securely.")
        << "empty texts are texts";

    // Ordering by key puts the empty key first, so rows[0] is the empty-key memory and rows[1] is
    // "wifi".
    const auto rows = db->executeQuery("SELECT key, value_encrypted, context, tags, tags IS NULL AS no_tags "
                                       "FROM mcp_knowledge ORDER BY key;");
    // Two rows, not three: the second "wifi" push replaced the first one's value, context and
    // tags.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].at("key"), "wifi");
    EXPECT_EQ(rows[1].at("context"), "office");
    EXPECT_EQ(rows[1].at("tags"), "net");
    EXPECT_EQ(TestMemorySealer::open(rows[1].at("value_encrypted")), "correct horse");
    // The empty-key push sent no tags, so its tags column is NULL.
    EXPECT_EQ(rows[0].at("no_tags"), "1");

    // A failing sealer is reported before anything is written, with its own message.
    sealer.fails = true;
    EXPECT_EQ(call("quillmarker.pushMemory", {{"key", "new"}, {"value", "v"}, {"context", "c"}}),
              error(-32000, "Failed to encrypt knowledge entry"));
    sealer.fails = false;
    ASSERT_TRUE(db->executeNonQuery(
        "CREATE TRIGGER refuse BEFORE INSERT ON mcp_knowledge BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    EXPECT_EQ(call("quillmarker.pushMemory", {{"key", "new"}, {"value", "v"}, {"context", "c"}}),
              error(-32000, "Failed to store knowledge entry"));
    // Neither failed push added a row.
    EXPECT_EQ(db->fetchAllMCPKnowledge().size(), 2u);
}

TEST_F(MCPContextMethodsTest, FieldMemorysKeySealsMemoriesInItsOwnFormat)
{
    SimSecretStore secrets;
    // The firewall gets an executor that runs each task at once on the calling thread.
    PrivacyFirewall firewall(*db, [](std::function<void()> task) { task(); });
    FieldMemoryEngine fieldMemory(*db, secrets, defaults, firewall);
    FieldMemorySealer fieldSealer(fieldMemory);
    // A second handler shares every fixture collaborator except the sealer, so only the sealing
    // path differs from the other tests.
    MCPRequestHandler sealing({*db, desktop.workspace(), desktop.accessibility(), fieldSealer, ai,
                               suggestions, hub, graphEngine, clock});
    // Reads the reply as soon as handleRequest returns, so this path must have answered by then;
    // the request has id 1 and no connection id.
    const auto push = [&](const std::string& key) {
        nlohmann::json answer;
        sealing.handleRequest("quillmarker.pushMemory",
                              {{"key", key}, {"value", "hunter2"}, {"context", "home"}}, nlohmann::json(1),
                              std::nullopt, [&](nlohmann::json reply) { answer = std::move(reply); });
        return answer;
    };

    // No key can be had: the secret store cannot be read, so none is made.
    secrets.failNextReads(1);
    EXPECT_EQ(push("wifi"), error(-32000, "Failed to encrypt knowledge entry"));
    // One failed read does not stick: the next push reads the store, gets a key and stores the
    // memory.
    EXPECT_EQ(sentence(push("wifi")), "Knowledge memory stored securely.");
    const auto rows = db->fetchAllMCPKnowledge();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].at("value_encrypted"), "hunter2");
    // The sealed value is not the plain text and opens again through the engine's own decrypt.
    EXPECT_EQ(fieldMemory.decrypt(rows[0].at("value_encrypted")), "hunter2");
}

}  // namespace
}  // namespace qm::test
