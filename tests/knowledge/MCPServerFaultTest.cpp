#include <algorithm>
#include <chrono>
#include <latch>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "knowledge/MCPServerFixture.h"
#include "support/SlowerBuild.h"

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// Clients that misbehave; after each, a well-behaved client must still be
// answered, and the misbehaving one gone from the server.
class MCPServerFaultTest : public MCPServerFixture {
protected:
    void SetUp() override
    {
        MCPServerFixture::SetUp();
        start();
    }

    void expectServerStillAnswers()
    {
        auto probe = authenticated();
        probe->send(request("\"probe\""));
        const auto reply = probe->readLine();
        ASSERT_TRUE(reply) << "a live client lost its reply";
        EXPECT_EQ(nlohmann::json::parse(*reply)["id"], "probe");
    }

    void waitForConnections(std::size_t count)
    {
        for (int i = 0; i < 250 && server->connectionCount() != count; ++i) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(server->connectionCount(), count);
    }

    static std::string burst(int count)
    {
        std::string all;
        for (int i = 0; i < count; ++i) {
            all += request(std::to_string(i), "quillmarker.queryGraph");
        }
        return all;
    }
};

TEST_F(MCPServerFaultTest, ResetsInTheMiddleOfRepliesHurtNoOne)
{
    for (int round = 0; round < 20; ++round) {
        auto client = authenticated();
        client->send(burst(500));
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
        client->reset();
    }
    waitForConnections(0);
    expectServerStillAnswers();
}

TEST_F(MCPServerFaultTest, HalfClosedClientStillGetsEveryReply)
{
    auto client = authenticated();
    client->send(burst(300));
    client->endWriting();
    const auto rest = client->readToEnd();
    ASSERT_TRUE(rest);
    EXPECT_EQ(std::count(rest->begin(), rest->end(), '\n'), 300);
    waitForConnections(0);
}

TEST_F(MCPServerFaultTest, SlowReaderGetsEverythingAndSilentOnesDoNotBlockOthers)
{
    MCPTestClient silent(port());
    auto quiet = authenticated();
    auto slow = authenticated();
    slow->send(burst(50));
    std::size_t lines = 0;
    for (; lines < 50; ++lines) {
        std::this_thread::sleep_for(2ms);
        if (!slow->readLine()) {
            break;
        }
    }
    EXPECT_EQ(lines, 50u);
    expectServerStillAnswers();
}

TEST_F(MCPServerFaultTest, EndlessLineIsCutOffAtOneMebibyte)
{
    const Log::Capture log;
    auto client = authenticated();
    const std::string chunk(64 * 1024, '{');
    for (int i = 0; i < 64 && client->send(chunk); ++i) {
    }
    EXPECT_TRUE(client->closedByServer());
    EXPECT_TRUE(log.contains("a line is longer than 1048576 bytes"));
    expectServerStillAnswers();
}

TEST_F(MCPServerFaultTest, DeeplyNestedJsonIsAParseFailureNotACrash)
{
    const Log::Capture log;
    auto client = authenticated();
    client->send(std::string(10000, '[') + std::string(10000, ']') + "\n");
    std::string objects;
    for (int i = 0; i < 10000; ++i) {
        objects += R"({"a":)";
    }
    client->send(objects + "1" + std::string(10000, '}') + "\n" + request("\"after\""));
    const auto reply = client->readLine();
    ASSERT_TRUE(reply);
    EXPECT_EQ(nlohmann::json::parse(*reply)["id"], "after");
    EXPECT_EQ(log.count("Failed to parse JSON-RPC message"), 2u);
}

TEST_F(MCPServerFaultTest, RandomBytesAfterAuthenticationLeaveTheConnectionUsable)
{
    std::mt19937 random(20);
    std::string noise(512 * 1024, '\0');
    for (auto& byte : noise) {
        byte = static_cast<char>(random());
    }
    auto client = authenticated();
    client->send(noise + "\n" + request("\"after\""));
    bool answered = false;
    while (const auto line = client->readLine()) {
        const auto reply = nlohmann::json::parse(*line, nullptr, false);
        if (!reply.is_discarded() && reply.value("id", nlohmann::json()) == "after") {
            answered = true;
            break;
        }
    }
    EXPECT_TRUE(answered);
}

TEST_F(MCPServerFaultTest, TheSixtyFifthAuthenticatedConnectionIsTurnedAwayAndTheOthersAreServed)
{
    const Log::Capture log;
    std::vector<std::unique_ptr<MCPTestClient>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(authenticated());
        clients.back()->send(request("\"ready\""));
        ASSERT_TRUE(clients.back()->readLine()) << i;
    }
    waitForConnections(64);
    auto extra = authenticated();
    EXPECT_TRUE(extra->closedByServer());
    EXPECT_TRUE(log.contains("MCP connection refused: 64 authenticated connections are open"));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i]->send(request(std::to_string(i)));
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const auto reply = clients[i]->readLine();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(nlohmann::json::parse(*reply)["id"], i);
    }
}

// Any local process can open connections without the token. Held open in
// numbers beyond every budget, they never keep the owner's client out: each
// of its requests, on a connection of its own, is answered.
TEST_F(MCPServerFaultTest, SilentConnectionsNeverKeepTheOwnersClientOut)
{
    const Log::Capture log;
    std::vector<std::unique_ptr<MCPTestClient>> silent;
    for (int i = 0; i < 80; ++i) {
        silent.push_back(std::make_unique<MCPTestClient>(port()));
        ASSERT_TRUE(silent.back()->connected()) << i;
    }
    int answered = 0;
    for (int i = 0; i < 60; ++i) {
        auto owner = authenticated();
        owner->send(request(std::to_string(i)));
        // Behind the silent ones in the backlog for a few of their deadlines at
        // most; kept out, it would wait for ever, so the wait is only a bound.
        const auto reply = owner->readLine(10s);
        if (reply && nlohmann::json::parse(*reply)["id"] == i) {
            ++answered;
        }
        // The silent ones come back as fast as they are let go.
        silent[static_cast<std::size_t>(i)] = std::make_unique<MCPTestClient>(port());
    }
    EXPECT_EQ(answered, 60);
    // Turned away by the dozen, told in a few lines.
    EXPECT_LE(log.count("MCP connection closed"), 8u);
}

// A tool that opens many connections at once sends each one's token as soon
// as it is connected: the server may accept them all before any token is in.
// However many more than the waiting budget come together, none is turned
// away and every one is answered.
TEST_F(MCPServerFaultTest, SixtyFourClientsOpeningAtOnceAreAllAnswered)
{
    const Log::Capture log;
    constexpr int kClients = 64;
    std::latch ready(kClients);
    std::latch connected(kClients);
    std::vector<std::optional<std::string>> replies(kClients);
    {
        std::vector<std::jthread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&, i] {
                ready.arrive_and_wait();
                MCPTestClient client(port());
                connected.arrive_and_wait();
                client.send(authLine + request(std::to_string(i)));
                replies[static_cast<std::size_t>(i)] = client.readLine(10s);
            });
        }
    }
    for (int i = 0; i < kClients; ++i) {
        const auto& reply = replies[static_cast<std::size_t>(i)];
        ASSERT_TRUE(reply) << "client " << i << " lost its reply";
        EXPECT_EQ(nlohmann::json::parse(*reply)["id"], i);
    }
    EXPECT_FALSE(log.contains("MCP connection closed"));
    EXPECT_FALSE(log.contains("MCP connection refused"));
}

// Past the budget of connections waiting for their token, a newcomer waits
// to be accepted; the ones ahead of it are not closed for it while they are
// within their time.
TEST_F(MCPServerFaultTest, ANewcomerBeyondTheWaitingBudgetWaitsItsTurn)
{
    server.reset();
    limits.maxUnauthenticated = 2;
    limits.silentWhileFull = 30s;
    limits.unauthenticatedIdle = 30s;
    start();
    MCPTestClient first(port());
    MCPTestClient second(port());
    waitForConnections(2);
    MCPTestClient third(port());
    third.send(authLine + request("\"third\""));
    EXPECT_FALSE(third.readLine(300ms)) << "accepted beyond the budget";
    EXPECT_EQ(server->connectionCount(), 2u);

    first.send(authLine + request("\"first\""));
    for (const auto& [client, id] : {std::pair{&first, "first"}, std::pair{&third, "third"}}) {
        const auto reply = client->readLine();
        ASSERT_TRUE(reply) << id;
        EXPECT_EQ(nlohmann::json::parse(*reply)["id"], id);
    }
    second.send(authLine + request("\"second\""));
    EXPECT_TRUE(second.readLine()) << "a connection within its time was closed for a newcomer";
}

// A burst of refusals is one line at once and one line a second with the count.
TEST_F(MCPServerFaultTest, RefusalsAreLoggedAtMostOnceASecondWithACount)
{
    server.reset();
    limits.maxConnections = 1;
    start();
    const Log::Capture log;
    auto first = authenticated();
    first->send(request("1"));
    ASSERT_TRUE(first->readLine());
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i) {
        auto refused = authenticated();
        EXPECT_TRUE(refused->closedByServer()) << i;
    }

    // The lines so far, and the refusals they count.
    std::size_t lines = 0;
    std::size_t counted = 0;
    const auto tally = [&] {
        lines = 0;
        counted = 0;
        for (const std::string& line : log.lines()) {
            if (line.find("MCP connection refused: 1 authenticated connections are open") ==
                std::string::npos) {
                continue;
            }
            ++lines;
            const auto open = line.find(" (");
            counted += open == std::string::npos ? 1 : std::stoul(line.substr(open + 2));
        }
        return counted;
    };
    // The last of them is told a second after the one before it, or later
    // on a loaded machine.
    const auto until = std::chrono::steady_clock::now() + 10s * kSlowerBuild;
    while (tally() < 30u && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
    EXPECT_EQ(counted, 30u);
    EXPECT_LE(lines, 2u + static_cast<std::size_t>(seconds.count()));
}

}  // namespace
}  // namespace qm::test
