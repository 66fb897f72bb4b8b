/*
 * Checks team sync export and import through the GraphPayloadTest fixture. Rows are saved with
 * team tags and exported as a sealed payload under a passphrase and team id, then opened with
 * openAs to inspect the JSON document. Documents sealed with sealAs, or fixed known payloads, are
 * imported, and the graph is read after finishMerges. Precomposed and decomposed spellings of a
 * team id are accepted as one team. Refusals are judged by their error code or message, and by the
 * graph and the merge log staying empty.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "base/AesGcmError.h"
#include "base/Log.h"
#include "knowledge/GraphPayloadTest.h"

namespace qm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Computed with Python's `cryptography` package: HKDF-SHA256 of "correct
// horse" with the salt 00…0f and info "quillmarker-teamsync-v2", AES-256-GCM
// under the nonce a0…ab, of the document
// {"edges":[],"exportedAt":1700000000.25,"nodes":[{"created_at":1.5,"id":"n1",
// "name":"Atlas","properties":{"team_id":"team-a"},"type":"project",
// "updated_at":2.5}],"teamId":"team-a"}.
constexpr std::string_view kTeamAnswer =
    "000102030405060708090a0b0c0d0e0fa0a1a2a3a4a5a6a7a8a9aaab06e71fe994034d7f579fa500ead1bcfb64fce865493679d4"
    "650516644cef3d86a1f0bebb0b7ef6d4f56c3330f4b4ba80e89e83c1b864e6081538dc1cec5adce19bc7ae55839cafcd243c1256"
    "96c3076cdd915dd7c213a25bfa598cd3715178c9b98ee228c352e81caafb1b4f7a4d9055824172beb35b442972cfb3ab24da3d98"
    "919601d4d905b721c6c4573e08c5316606a89be2fbfda1a31788307394aa83df89fea66d3908eed8c18bf0b17eecebced30763da"
    "2baa566d1d1d36f94a20a4ba51f08d";

// The legacy box of the whole-graph tests: SHA-256 key, no salt, its
// document naming "team-a" and holding the node "legacy".
constexpr std::string_view kLegacyTeamAnswer =
    "303132333435363738393a3b181ed2d048cb2243cfeb9ee967d1e7b365ad3ee1365c213788724e7238bb1f384dc8b51549bc0ffd"
    "16cb2cb71a78c5690cb1ef8ca42335ab5aa650e0a3447079e304fea1d562825389715035485141755da2ddb9c29f2f78718f0870"
    "8f6182cdd71a94610129b396965d863d54cf177ff811e64069093d3f7f54309f1382eb3bc77ef130e92b5677f827928a0b314d81"
    "e591";

// Logged after a merged import, followed by the team id, so counting this text tells a merged
// import from a refused one.
constexpr std::string_view kTeamMergedLog =
    "👥 Successfully processed and merged cryptographically isolated team sync payload for: ";

// "équipe" precomposed and decomposed: canonically the same team.
const std::string kComposed = "\xc3\xa9quipe";
// The letter e followed by a combining acute accent: not the same bytes as kComposed, so any test
// passing with one against the other shows the ids are not compared byte for byte.
const std::string kDecomposed = "e\xcc\x81quipe";

// Keeps array order, so ElementsAre over the result also checks the order the export writes rows
// in; at() throws on an entry without an "id", which fails the test.
std::vector<std::string> idsIn(const nlohmann::json& array)
{
    std::vector<std::string> ids;
    for (const auto& entry : array) {
        ids.push_back(entry.at("id").get<std::string>());
    }
    return ids;
}

class TeamWorkspaceManagerTest : public GraphPayloadTest {
protected:
    bool import(std::string_view payload, const std::string& teamId, std::error_code& error)
    {
        return team->importTeamPayload(payload, kPassphrase, teamId, error);
    }

    // Exports and then opens the payload with the manager's own HKDF info string, returning the
    // plain document for inspection.
    nlohmann::json exportedDocument(const std::string& teamId)
    {
        std::error_code error;
        const auto payload = team->exportTeamPayload(kPassphrase, teamId, error);
        // EXPECT does not end the test, so value_or lets the open go ahead on an empty payload
        // after a failed export.
        EXPECT_TRUE(payload) << error.message();
        return nlohmann::json::parse(openAs(TeamWorkspaceManager::kHkdfInfo, payload.value_or("")));
    }
};

// Export picks rows by their own team_id tag, not by the nodes an edge joins: "none" has the
// team's id only under "owner" and "bare" has NULL properties, so both are left out.
TEST_F(TeamWorkspaceManagerTest, ExportKeepsRowsByTheirOwnTeamTag)
{
    ASSERT_TRUE(db->saveNode("a1", "person", "A1", {{"team_id", kComposed}}, 1, 1));
    ASSERT_TRUE(db->saveNode("a2", "project", "A2", {{"team_id", kDecomposed}, {"x", "y"}}, 1, 1));
    ASSERT_TRUE(db->saveNode("b1", "person", "B1", {{"team_id", "team-b"}}, 1, 1));
    ASSERT_TRUE(db->saveNode("none", "topic", "None", {{"owner", kComposed}}, 1, 1));
    ASSERT_TRUE(db->executeNonQuery("INSERT INTO kg_nodes (id, type, name, properties, created_at, "
                                    "updated_at) VALUES ('bare', 'topic', 'Bare', NULL, 1, 2);"));
    // Tagged, between nodes of no team or another one: exported.
    ASSERT_TRUE(db->saveEdge("tagged", "b1", "none", "knows", {{"team_id", kComposed}}, 1));
    // Untagged, between two of the team's nodes: left out.
    ASSERT_TRUE(db->saveEdge("untagged", "a1", "a2", "works_on", {}, 1));
    // Tagged for another team though it starts at one of this team's nodes: not exported.
    ASSERT_TRUE(db->saveEdge("other", "a1", "b1", "knows", {{"team_id", "team-b"}}, 1));

    const auto document = exportedDocument(kComposed);
    EXPECT_EQ(document.at("teamId"), kComposed);
    EXPECT_THAT(idsIn(document.at("nodes")), ElementsAre("a1", "a2"));
    EXPECT_THAT(idsIn(document.at("edges")), ElementsAre("tagged"));
    // The same export time the known answer was sealed with.
    EXPECT_EQ(document.at("exportedAt"), 1'700'000'000.25);

    // A team with no tagged rows still exports, with both arrays empty.
    const auto nobody = exportedDocument("nobody");
    EXPECT_THAT(nobody.at("nodes"), IsEmpty());
    EXPECT_THAT(nobody.at("edges"), IsEmpty());
}

// Byte-for-byte equality holds only while the team's random source gives the same salt and nonce
// the known answer was sealed with.
TEST_F(TeamWorkspaceManagerTest, ExportMatchesTheKnownAnswerAndImportsBack)
{
    ASSERT_TRUE(db->saveNode("n1", "project", "Atlas", {{"team_id", kTeam}}, 1.5, 2.5));
    // Untagged, so the export and the later import hold only n1.
    ASSERT_TRUE(db->saveNode("private", "project", "Mine", {}, 1, 1));
    std::error_code error;
    const auto payload = team->exportTeamPayload(kPassphrase, kTeam, error);
    ASSERT_TRUE(payload) << error.message();
    EXPECT_EQ(*payload, fromHex(kTeamAnswer));

    // Emptied so that nodeIds afterwards shows only what the import wrote.
    ASSERT_TRUE(db->clearKnowledgeGraph());
    Log::Capture log;
    ASSERT_TRUE(import(fromHex(kTeamAnswer), kTeam, error)) << error.message();
    finishMerges();
    EXPECT_THAT(nodeIds(), ElementsAre("n1"));
    // Exactly one merge log line, naming the team.
    EXPECT_EQ(log.count(std::string(kTeamMergedLog) + kTeam), 1U);
}

// Tags are rewritten on import: the existing team-b tag on "moved" is replaced, untagged "plain"
// and the edge gain one, and "skipped", whose team_id is a number, is not saved while the rest is.
TEST_F(TeamWorkspaceManagerTest, ImportTagsEverySavedEntryWithTheImportingTeam)
{
    ASSERT_TRUE(db->saveNode("moved", "person", "Moved", {{"team_id", "team-b"}}, 1, 1));
    const std::string document =
        R"({"teamId":")" + kComposed +
        R"(","exportedAt":1,"nodes":[)"
        R"({"id":"moved","type":"person","name":"Moved","properties":{"team_id":"team-b","k":"v"},"created_at":1,"updated_at":2},)"
        R"({"id":"plain","type":"topic","name":"Plain","created_at":1,"updated_at":2},)"
        R"({"id":"skipped","type":"topic","name":"S","properties":{"team_id":5},"created_at":1,"updated_at":2})"
        R"(],"edges":[{"id":"e","source":"moved","target":"plain","relationship":"knows","properties":{},"created_at":3}]})";
    std::error_code error;
    // Canonically the same team, written the other way.
    ASSERT_TRUE(import(sealAs(TeamWorkspaceManager::kHkdfInfo, document), kDecomposed, error))
        << error.message();
    finishMerges();
    EXPECT_THAT(nodeIds(), UnorderedElementsAre("moved", "plain"));
    // The stored tag is the importing call's spelling, kDecomposed, not the document's kComposed.
    EXPECT_EQ(propertiesOf("moved"), (DatabaseManager::StringMap{{"k", "v"}, {"team_id", kDecomposed}}));
    EXPECT_EQ(propertiesOf("plain"), (DatabaseManager::StringMap{{"team_id", kDecomposed}}));
    const auto edges = db->fetchEdges();
    ASSERT_EQ(edges.size(), 1U);
    EXPECT_EQ(std::get<DatabaseManager::StringMap>(edges[0].at("properties")),
              (DatabaseManager::StringMap{{"team_id", kDecomposed}}));
}

TEST_F(TeamWorkspaceManagerTest, RefusedDocumentsReportWhyAndChangeNothing)
{
    const std::string nodes =
        R"("nodes":[{"id":"x","type":"topic","name":"X","properties":{},"created_at":1,"updated_at":1}])";
    struct Case {
        std::string document;
        std::string teamId;
        TeamSyncError expected;
    };
    // "team-A" differing only in case is a mismatch, so case counts. A missing "edges", a missing
    // or numeric "teamId", a node that is an array, or text that is not JSON are all parse
    // failures.
    const std::vector<Case> cases = {
        {R"({"teamId":"team-b",)" + nodes + R"(,"edges":[]})", kTeam, TeamSyncError::teamMismatch},
        {R"({"teamId":"team-A",)" + nodes + R"(,"edges":[]})", kTeam, TeamSyncError::teamMismatch},
        // Broken and foreign at once: broken wins.
        {R"({"teamId":"team-b",)" + nodes + "}", kTeam, TeamSyncError::parseFailed},
        {"{" + nodes + R"(,"edges":[]})", kTeam, TeamSyncError::parseFailed},
        {R"({"teamId":7,)" + nodes + R"(,"edges":[]})", kTeam, TeamSyncError::parseFailed},
        {R"({"teamId":"team-a","nodes":[[]],"edges":[]})", kTeam, TeamSyncError::parseFailed},
        {"teamId", kTeam, TeamSyncError::parseFailed},
    };
    Log::Capture log;
    for (const auto& c : cases) {
        std::error_code error;
        EXPECT_FALSE(import(sealAs(TeamWorkspaceManager::kHkdfInfo, c.document), c.teamId, error))
            << c.document;
        EXPECT_EQ(error, make_error_code(c.expected)) << c.document << ": " << error.message();
    }
    std::error_code error;
    // A trailing space is not trimmed: the id no longer matches the one inside the payload.
    EXPECT_FALSE(import(fromHex(kTeamAnswer), kTeam + " ", error));
    EXPECT_EQ(error.message(), "Cryptographical namespace mismatch. Team ID mismatch.");
    // A wrong passphrase fails in AES-GCM authentication, so the code comes from AesGcmError, not
    // TeamSyncError.
    EXPECT_FALSE(team->importTeamPayload(fromHex(kTeamAnswer), "wrong", kTeam, error));
    EXPECT_EQ(error, make_error_code(AesGcmError::authenticationFailure));
    finishMerges();
    // After all these refusals nothing was saved and no merge was logged.
    EXPECT_THAT(nodeIds(), IsEmpty());
    EXPECT_EQ(log.count(kTeamMergedLog), 0U);
}

TEST_F(TeamWorkspaceManagerTest, LegacyPayloadOpensOnlyForItsOwnTeam)
{
    std::error_code error;
    // The legacy payload opens under the passphrase, but its document names another team, so the
    // refusal is a team mismatch rather than an authentication failure.
    EXPECT_FALSE(import(fromHex(kLegacyTeamAnswer), "team-b", error));
    EXPECT_EQ(error, make_error_code(TeamSyncError::teamMismatch));
    ASSERT_TRUE(import(fromHex(kLegacyTeamAnswer), kTeam, error)) << error.message();
    finishMerges();
    EXPECT_THAT(nodeIds(), ElementsAre("legacy"));
    // Properties hold only the importing team's tag.
    EXPECT_EQ(propertiesOf("legacy"), (DatabaseManager::StringMap{{"team_id", kTeam}}));
}

TEST_F(TeamWorkspaceManagerTest, OwnFailuresCarryTheirCodes)
{
    std::error_code error;
    // A random source that yields nothing makes export fail before any key is derived.
    team = makeTeam([](std::size_t) { return std::optional<std::string>{}; });
    EXPECT_FALSE(team->exportTeamPayload(kPassphrase, kTeam, error));
    EXPECT_EQ(error, make_error_code(TeamSyncError::randomSaltFailed));
    EXPECT_EQ(error.message(), "Failed to generate random salt");

    // Restored so the failures below come from the passphrase and the stored rows, not from the
    // salt.
    team = makeTeam(fixedRandom);
    // A single byte 0xfe, never valid UTF-8, as passphrase: key derivation fails on export and
    // import alike.
    EXPECT_FALSE(team->exportTeamPayload("\xfe", kTeam, error));
    EXPECT_EQ(error, make_error_code(TeamSyncError::keyDerivationFailed));
    EXPECT_FALSE(team->importTeamPayload(fromHex(kTeamAnswer), "\xfe", kTeam, error));
    EXPECT_EQ(error, make_error_code(TeamSyncError::keyDerivationFailed));

    // The name ends in an incomplete UTF-8 sequence: the database saves it, but export reports a
    // serialization failure.
    ASSERT_TRUE(db->saveNode("broken", "topic", "bad \xc3", {{"team_id", kTeam}}, 1, 1));
    EXPECT_FALSE(team->exportTeamPayload(kPassphrase, kTeam, error));
    EXPECT_EQ(error, make_error_code(TeamSyncError::serializationFailed));
    EXPECT_EQ(error.message(), "Failed to serialize team graph payload");
}

}  // namespace
}  // namespace qm::test
