/*
 * Tests the graph record types: the raw texts of entity kinds, how nodes and edges take their
 * times from a clock, equality and hashing, the keyed JSON form, and turning a database row into a
 * node. Each test builds its own values and compares them, so no state is shared between tests.
 * The JSON tests check two things: that toJson followed by fromJson gives back an equal value, and
 * that texts written earlier read back and are written again to the same bytes. The failure cases
 * expect fromJson and fromRecord to return nullopt rather than a partly filled record.
 */
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "knowledge/EntityNode.h"
#include "knowledge/EntityType.h"
#include "knowledge/RelationshipEdge.h"
#include "platform/sim/runtime/SimClock.h"

namespace qm {
namespace {

using Record = DatabaseManager::GraphRecord;

// The test pairs allEntityTypes with raw by index, so the kinds must be listed in this order.
// Matching is exact: a change of case, a plural, the empty text and a leading or trailing space
// all give nullopt.
TEST(EntityTypeTest, OnlyTheFiveLowerCaseRawTextsAreKinds)
{
    const std::vector<std::string> raw = {"person", "project", "topic", "decision", "tool"};
    ASSERT_EQ(allEntityTypes.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(rawValue(allEntityTypes[i]), raw[i]);
        EXPECT_EQ(entityTypeFromRawValue(raw[i]), allEntityTypes[i]);
    }
    for (const char* text : {"Person", "PROJECT", "people", "tools", "", " topic", "decision "}) {
        EXPECT_EQ(entityTypeFromRawValue(text), std::nullopt) << text;
    }
}

TEST(EntityNodeTest, TimesDefaultToTheClockInSecondsSince1970)
{
    // The start time has a fractional part, so exact equality also shows that the times are kept
    // as doubles and not truncated to whole seconds.
    SimClock clock(1'712'345'678.25);
    const EntityNode node("n", EntityType::tool, "git", clock);
    EXPECT_EQ(node.createdAt(), 1'712'345'678.25);
    EXPECT_EQ(node.updatedAt(), 1'712'345'678.25);
    EXPECT_TRUE(node.properties().empty());
    const RelationshipEdge edge("e", "a", "b", "uses", clock);
    EXPECT_EQ(edge.createdAt(), 1'712'345'678.25);
}

TEST(EntityNodeTest, EqualityAndHashCoverEveryField)
{
    // Each variant below differs from base in exactly one field: id, kind, name, a property value,
    // the whole property map, createdAt or updatedAt.
    const EntityNode base("n1", EntityType::person, "Ada", {{"email", "ada@example.com"}}, 10, 20);
    const std::vector<EntityNode> variants = {
        EntityNode("n2", EntityType::person, "Ada", {{"email", "ada@example.com"}}, 10, 20),
        EntityNode("n1", EntityType::tool, "Ada", {{"email", "ada@example.com"}}, 10, 20),
        EntityNode("n1", EntityType::person, "Ada L", {{"email", "ada@example.com"}}, 10, 20),
        EntityNode("n1", EntityType::person, "Ada", {{"email", "ada@example.org"}}, 10, 20),
        EntityNode("n1", EntityType::person, "Ada", {}, 10, 20),
        EntityNode("n1", EntityType::person, "Ada", {{"email", "ada@example.com"}}, 11, 20),
        EntityNode("n1", EntityType::person, "Ada", {{"email", "ada@example.com"}}, 10, 20.5),
    };
    std::unordered_set<EntityNode> set = {base};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        // A distinct hash for every single-field change asks for more than the hash contract
        // needs, so a hash that skipped any field would fail here even though equality still
        // passed.
        EXPECT_NE(variant.hash(), base.hash());
        set.insert(variant);
    }
    // Seven variants plus base make eight entries; a smaller set would mean the set judged two of
    // them equal.
    EXPECT_EQ(set.size(), variants.size() + 1);

    // Insertion order of the properties and the sign of a zero time do not matter.
    EntityNode::Properties forward;
    forward["a"] = "1";
    forward["b"] = "2";
    EntityNode::Properties backward;
    backward["b"] = "2";
    backward["a"] = "1";
    const EntityNode one("n", EntityType::topic, "t", forward, 0.0, 5);
    // For doubles, -0.0 == 0.0 is true but the bit patterns differ, so the hash must treat both
    // zeros alike or these two equal nodes would hash apart.
    const EntityNode two("n", EntityType::topic, "t", backward, -0.0, 5);
    EXPECT_EQ(one, two);
    EXPECT_EQ(one.hash(), two.hash());

    const RelationshipEdge edge("e", "a", "b", "uses", {{"k", "v"}}, 3);
    EXPECT_EQ(edge, RelationshipEdge("e", "a", "b", "uses", {{"k", "v"}}, 3));
    EXPECT_EQ(edge.hash(), RelationshipEdge("e", "a", "b", "uses", {{"k", "v"}}, 3).hash());
    // Swapping source and target makes a different edge, so equality and hash treat an edge as
    // directed.
    for (const auto& other : {RelationshipEdge("e", "b", "a", "uses", {{"k", "v"}}, 3),
                              RelationshipEdge("e", "a", "b", "used", {{"k", "v"}}, 3),
                              RelationshipEdge("e", "a", "b", "uses", {{"k", "w"}}, 3),
                              RelationshipEdge("e", "a", "b", "uses", {{"k", "v"}}, 4)}) {
        EXPECT_NE(other, edge);
        EXPECT_NE(other.hash(), edge.hash());
    }
}

TEST(EntityNodeTest, KeyedFormHasTheSixCamelCaseKeysAndRoundTrips)
{
    const EntityNode node("proj", EntityType::project, "app", {{"path", "/home/u/src/app"}}, 1700000000.5,
                          1700000001.25);
    // The JSON form spells the times createdAt and updatedAt, while the row form read by
    // fromRecord uses created_at and updated_at.
    const nlohmann::json encoded = node.toJson();
    EXPECT_EQ(encoded, nlohmann::json::parse(R"({"id": "proj", "type": "project", "name": "app",
        "properties": {"path": "/home/u/src/app"}, "createdAt": 1700000000.5, "updatedAt": 1700000001.25})"));
    EXPECT_EQ(EntityNode::fromJson(encoded), node);

    // Extra keys are ignored; a missing key, a wrong type or an unknown kind fails the record.
    auto extra = encoded;
    extra["colour"] = "red";
    EXPECT_EQ(EntityNode::fromJson(extra), node);
    // All six keys are required, and removing any one of them makes fromJson fail.
    for (const char* key : {"id", "type", "name", "properties", "createdAt", "updatedAt"}) {
        auto missing = encoded;
        missing.erase(key);
        EXPECT_EQ(EntityNode::fromJson(missing), std::nullopt) << key;
    }
    // Each pair swaps one key for a value of the wrong shape: a case or plural variant of the
    // kind, a number or null where text belongs, a non-string property value, properties that are
    // not an object, and a time given as text or as a boolean.
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, nlohmann::json>>{{"type", "Project"},
                                                             {"type", "projects"},
                                                             {"id", 7},
                                                             {"name", nullptr},
                                                             {"properties", {{"path", 1}}},
                                                             {"properties", "path"},
                                                             {"createdAt", "1700000000"},
                                                             {"updatedAt", true}}) {
        auto wrong = encoded;
        wrong[key] = value;
        EXPECT_EQ(EntityNode::fromJson(wrong), std::nullopt) << key << " = " << value.dump();
    }

    // An edge with no properties still writes "properties" as an empty object.
    const RelationshipEdge edge("e1", "a", "b", "works_on", {}, 12.5);
    EXPECT_EQ(edge.toJson(), nlohmann::json::parse(R"({"id": "e1", "source": "a", "target": "b",
        "relationship": "works_on", "properties": {}, "createdAt": 12.5})"));
    EXPECT_EQ(RelationshipEdge::fromJson(edge.toJson()), edge);
    auto noTarget = edge.toJson();
    noTarget.erase("target");
    EXPECT_EQ(RelationshipEdge::fromJson(noTarget), std::nullopt);
}

// Texts as the tool server sent them before: each reads back and is written
// again to the same bytes, so peers that kept them see no change.
TEST(EntityNodeTest, KeyedFormsWrittenBeforeReadBackToTheSameBytes)
{
    // The keys are sorted and there are no spaces, which is what dump() with default settings
    // writes for nlohmann::json, whose objects keep their keys sorted. That is why the byte
    // comparison below can hold. The property value also carries an escaped quote and a non-ASCII
    // letter that must survive.
    const std::string node = R"({"createdAt":1700000000.5,"id":"proj","name":"app",)"
                             R"("properties":{"path":"/home/u/src/app","team_id":"tëam \"a\""},)"
                             R"("type":"project","updatedAt":1700000001.25})";
    const auto readNode = EntityNode::fromJson(nlohmann::json::parse(node));
    ASSERT_TRUE(readNode);
    EXPECT_EQ(readNode->properties().at("team_id"), "tëam \"a\"");
    EXPECT_EQ(readNode->toJson().dump(), node);

    // The second text has empty strings everywhere and a createdAt of -0.0. It must be written
    // back as -0.0, so the edge keeps the sign of zero even though equality ignores it.
    for (
        const std::string edge :
        {R"({"createdAt":12.5,"id":"e1","properties":{},"relationship":"works_on","source":"a","target":"b"})",
         R"({"createdAt":-0.0,"id":"","properties":{"k":""},"relationship":"","source":"","target":""})"}) {
        const auto readEdge = RelationshipEdge::fromJson(nlohmann::json::parse(edge));
        ASSERT_TRUE(readEdge) << edge;
        EXPECT_EQ(readEdge->toJson().dump(), edge);
    }
}

TEST(EntityNodeTest, ARowBecomesANodeOnlyWhenWhole)
{
    // A row holds the properties as a DatabaseManager::StringMap and the times as doubles under
    // snake_case keys.
    const Record whole = {
        {"id", std::string("p")},     {"type", std::string("project")},
        {"name", std::string("app")}, {"properties", DatabaseManager::StringMap{{"path", "/p"}}},
        {"created_at", 1.0},          {"updated_at", 2.0}};
    EXPECT_EQ(EntityNode::fromRecord(whole),
              EntityNode("p", EntityType::project, "app", {{"path", "/p"}}, 1, 2));
    // Every column is required: a row missing any one of them gives nullopt.
    for (const char* key : {"id", "type", "name", "properties", "created_at", "updated_at"}) {
        auto missing = whole;
        missing.erase(key);
        EXPECT_EQ(EntityNode::fromRecord(missing), std::nullopt) << key;
    }
    auto unknownKind = whole;
    unknownKind["type"] = std::string("Project");
    EXPECT_EQ(EntityNode::fromRecord(unknownKind), std::nullopt);
    // A time stored as text is rejected rather than parsed, even when the text is a valid number.
    auto textTime = whole;
    textTime["created_at"] = std::string("1.0");
    EXPECT_EQ(EntityNode::fromRecord(textTime), std::nullopt);
}

}  // namespace
}  // namespace qm
