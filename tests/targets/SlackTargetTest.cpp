/*
 * Checks the Slack target against a fake Slack server through a real HTTP client, with the token
 * coming from a lookup function the fixture controls. A picker load fetches the channels and the
 * people side by side, each over paged requests, and caches both lists. filteredOptions then ranks
 * the cache for whatever the user typed. resetCache keeps a cache younger than ten minutes and
 * drops an older one. send trims the text and refuses a missing token or option before any post;
 * after a good post it parks the message as an open loop and confirms on the hud. Failures show up
 * as a single "error" picker row with a log line, or as a SlackError carrying a code.
 */
#include "targets/SlackTarget.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "base/PlatformError.h"
#include "platform/network/CurlHttpClient.h"
#include "store/KeychainHelper.h"
#include "targets/FakeSlackServer.h"
#include "targets/LandingRig.h"
#include "targets/PickerOptionPrinter.h"
#include "targets/SlackError.h"
#include "targets/SlackOptionRanking.h"

namespace qm::test {
namespace {

using nlohmann::json;
using Options = std::vector<PickerOption>;
using SteadyClock = std::chrono::steady_clock;

// The token the fixture hands out; several tests check it appears only as the Bearer value.
constexpr const char* kToken = "xoxb-42-secret";

// Expected picker rows: channels show as "#" plus the name, with the channel id as the option id.
const PickerOption kGeneral{"C1", "#general"};
const PickerOption kRandom{"C2", "#random"};
const PickerOption kGenEng{"C3", "#gen-eng"};
const PickerOption kEng{"C4", "#eng"};
const PickerOption kDevGeneral{"C5", "#dev-general"};
// Written decomposed, as "e" and a combining acute accent.
const PickerOption kCafe{"C6", "#cafe\u0301"};
const PickerOption kEngineering{"C7", "#engineering"};
// Written composed.
const PickerOption kCafeTalk{"C8", "#caf\u00E9-talk"};

// People show as "@" plus the user name, with the real name in parentheses only when the server
// sent one.
const PickerOption kAda{"U1", "@ada (Ada Lovelace)"};
const PickerOption kBob{"U2", "@bob (Robert General)"};
const PickerOption kJose{"U3", "@jos\u00E9 (Jos\u00E9 N\u00FA\u00F1ez)"};
const PickerOption kAdam{"U4", "@adam"};
const PickerOption kAdaline{"U5", "@adaline"};
const PickerOption kBada{"U6", "@bada"};
const PickerOption kCarla{"U7", "@carla"};
const PickerOption kDave{"U8", "@dave"};

// The workspace as the fake server lists it: channels on two pages, people
// on two pages with a bot and a deleted account among them.
void scriptWorkspace(FakeSlackServer& slack)
{
    // Channels come in two pages, and the first page's cursor "chan2" leads to the second. The
    // second page has one decomposed and one composed "é" name for the accent cases.
    slack.script(FakeSlackServer::kChannels,
                 {FakeSlackServer::json(FakeSlackServer::channelsPage(
                      {{"C1", "general"}, {"C2", "random"}, {"C3", "gen-eng"}, {"C4", "eng"}}, "chan2")),
                  FakeSlackServer::json(FakeSlackServer::channelsPage({{"C5", "dev-general"},
                                                                       {"C6", "cafe\u0301"},
                                                                       {"C7", "engineering"},
                                                                       {"C8", "caf\u00E9-talk"}}))});
    // The bot B1 and the deleted D1 must never reach the picker; the eight listed people are U1 to
    // U8.
    slack.script(FakeSlackServer::kUsers,
                 {FakeSlackServer::json(FakeSlackServer::usersPage(
                      {{{"id", "U1"}, {"name", "ada"}, {"real_name", "Ada Lovelace"}},
                       {{"id", "B1"}, {"name", "adabot"}, {"is_bot", true}},
                       {{"id", "U2"}, {"name", "bob"}, {"real_name", "Robert General"}},
                       {{"id", "U3"}, {"name", "jos\u00E9"}, {"real_name", "Jos\u00E9 N\u00FA\u00F1ez"}},
                       {{"id", "D1"}, {"name", "adamant"}, {"deleted", true}}},
                      "people2")),
                  FakeSlackServer::json(FakeSlackServer::usersPage({{{"id", "U4"}, {"name", "adam"}},
                                                                    {{"id", "U5"}, {"name", "adaline"}},
                                                                    {{"id", "U6"}, {"name", "bada"}},
                                                                    {{"id", "U7"}, {"name", "carla"}},
                                                                    {{"id", "U8"}, {"name", "dave"}}}))});
}

// A Slack target talking to the fake server, with the token in a secret
// store the test controls.
class SlackTargetTest : public LandingRig {
protected:
    // Scripting in the constructor gives every test the full workspace unless it scripts other
    // answers before its first load.
    SlackTargetTest() { scriptWorkspace(slack); }

    // Locked because the lookup lambda reads storedToken from whichever thread runs the load.
    void setToken(std::optional<std::string> token)
    {
        std::lock_guard lock(mutex);
        storedToken = std::move(token);
    }
    std::size_t requestsTo(const char* method) const { return slack.requestsTo(method).size(); }

    std::mutex mutex;
    std::optional<std::string> storedToken = std::string(kToken);
    // Each service and key the target asked the secret store for, in order.
    std::vector<std::pair<std::string, std::string>> secretLookups;

    FakeSlackServer slack;
    CurlHttpClient http;
    // The lookup returns the stored token untouched, so any trimming or validation must happen
    // inside the target.
    SlackTarget target{http, slack.apiHost(),
                       [this](std::string_view service, std::string_view key) {
                           std::lock_guard lock(mutex);
                           secretLookups.emplace_back(service, key);
                           return storedToken;
                       },
                       clock, landing};
};

TEST_F(SlackTargetTest, LoadsBothListsOnceAndServesThemFromTheCache)
{
    EXPECT_EQ(target.commandName(), "slack");
    EXPECT_TRUE(target.needsPicker());

    // With no filter only people are shown, in answer order and cut to five of the eight listed.
    EXPECT_EQ(target.pickerOptions(CancellationToken()), (Options{kAda, kBob, kJose, kAdam, kAdaline}));
    // Both lists were fetched in full, two pages each.
    EXPECT_EQ(requestsTo(FakeSlackServer::kChannels), 2u);
    EXPECT_EQ(requestsTo(FakeSlackServer::kUsers), 2u);
    // The token is read under the service "QuillmarkerAI" and the key "slackToken".
    EXPECT_EQ(secretLookups.front(), (std::pair<std::string, std::string>{"QuillmarkerAI", "slackToken"}));
    EXPECT_EQ(target.filteredOptions("#"), (Options{kGeneral, kRandom, kGenEng, kEng, kDevGeneral}));

    // Younger than ten minutes: the next capture opens without asking Slack.
    clock.advance(599);
    // At 599 seconds old the cache survives the reset, so no request is made.
    target.resetCache();
    EXPECT_EQ(target.pickerOptions(CancellationToken()).size(), 5u);
    EXPECT_EQ(requestsTo(FakeSlackServer::kUsers), 2u);

    // A cache serves until the next reset, however old it has grown.
    clock.advance(1);
    EXPECT_EQ(target.pickerOptions(CancellationToken()).size(), 5u);
    EXPECT_EQ(requestsTo(FakeSlackServer::kUsers), 2u);
    // Now the cache is 600 seconds old, so the reset drops it and filtering finds nothing until
    // the next load.
    target.resetCache();
    EXPECT_TRUE(target.filteredOptions("").empty());
    // The workspace is scripted again so the refetch gets the same pages.
    scriptWorkspace(slack);
    EXPECT_EQ(target.pickerOptions(CancellationToken()).size(), 5u);
    // Request counts add up across loads: two more pages for each list.
    EXPECT_EQ(requestsTo(FakeSlackServer::kUsers), 4u);
    EXPECT_EQ(requestsTo(FakeSlackServer::kChannels), 4u);
}

TEST_F(SlackTargetTest, WithoutAUsableTokenThePickerSaysSoAndAsksNothing)
{
    // Each of these tokens counts as no token: it gives the same error row and log line, and no
    // request.
    const std::optional<std::string> tokens[] = {std::nullopt, std::string(""), std::string(" \n\t"),
                                                 std::string("xoxb-\xFF\xFE")};
    for (const auto& token : tokens) {
        setToken(token);
        Log::Capture log;
        EXPECT_EQ(target.pickerOptions(CancellationToken()),
                  (Options{{"error", "⚠️ Slack not connected — add a token in Settings"}}));
        EXPECT_TRUE(log.contains(
            "❌ SlackTarget: Failed to fetch Slack resources: Slack not connected — add a token in Settings"));
    }
    // None of the attempts reached the server.
    EXPECT_EQ(slack.http.requestCount(), 0u);

    // Blanks around a stored token are not part of it.
    setToken(std::string("  ") + kToken + "\n");
    // The trimmed token works, and it is sent bare after "Bearer ".
    EXPECT_EQ(target.pickerOptions(CancellationToken()).size(), 5u);
    EXPECT_EQ(slack.requestsTo(FakeSlackServer::kUsers).front().header("Authorization"),
              std::string("Bearer ") + kToken);
}

TEST_F(SlackTargetTest, AFailedLoadIsShownAndNotKept)
{
    // Only the people list fails; the channels still load, yet the whole load counts as failed.
    slack.script(FakeSlackServer::kUsers, {FakeSlackServer::body(R"({"ok":false,"error":"invalid_auth"})")});
    Log::Capture log;
    EXPECT_EQ(target.pickerOptions(CancellationToken()),
              (Options{{"error", "⚠️ Slack API Error: invalid_auth"}}));
    EXPECT_TRUE(
        log.contains("❌ SlackTarget: Failed to fetch Slack resources: Slack API Error: invalid_auth"));
    // A failed load caches nothing, not even the channels that did arrive.
    EXPECT_TRUE(target.filteredOptions("#").empty());

    scriptWorkspace(slack);
    // The reset here has no cache to keep, so the next load fetches again, whatever the clock
    // says.
    target.resetCache();
    EXPECT_EQ(target.pickerOptions(CancellationToken()).size(), 5u);
    EXPECT_EQ(target.filteredOptions("#eng").front(), kEng);
}

// The two lists load side by side; when one fails the other is stopped
// rather than waited out.
TEST_F(SlackTargetTest, AFailedListStopsTheOtherOne)
{
    // The people answer is held back while the channels fail with 503. The load must return the
    // 503 within three seconds instead of waiting on the held answer.
    slack.script(FakeSlackServer::kUsers,
                 {slack.held(FakeSlackServer::json(FakeSlackServer::usersPage(json::array())))});
    slack.script(FakeSlackServer::kChannels, {FakeSlackServer::body("busy", 503)});
    const auto start = SteadyClock::now();
    EXPECT_EQ(target.pickerOptions(CancellationToken()),
              (Options{{"error", "⚠️ Failed to connect to Slack API (HTTP 503)"}}));
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(3));
    // At most one people request, since the load may stop before that request is sent.
    EXPECT_LE(requestsTo(FakeSlackServer::kUsers), 1u);
}

TEST_F(SlackTargetTest, CancellingTheLoadStopsBothRequests)
{
    slack.script(FakeSlackServer::kUsers,
                 {slack.held(FakeSlackServer::json(FakeSlackServer::usersPage(json::array())))});
    slack.script(FakeSlackServer::kChannels,
                 {slack.held(FakeSlackServer::json(FakeSlackServer::channelsPage({{"C1", "general"}})))});
    CancellationToken cancellation;
    // The canceller waits until both requests have reached the server, so the cancel hits requests
    // in flight rather than ones not yet sent.
    std::thread canceller([&] {
        slack.http.waitForRequests(2);
        cancellation.cancel();
    });
    const auto start = SteadyClock::now();
    const Options options = target.pickerOptions(cancellation);
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(3));
    canceller.join();
    // Cancellation surfaces as an error row like any other failure, and caches nothing.
    EXPECT_EQ(options, (Options{{"error", "⚠️ The request was cancelled."}}));
    EXPECT_TRUE(target.filteredOptions("#").empty());
}

TEST_F(SlackTargetTest, TheLoadWaitsForThePeopleAfterTheChannels)
{
    // The people answer late: the load still returns them, and keeps both lists.
    slack.script(FakeSlackServer::kUsers, {[](const FakeHttpServer::Request&, httplib::Response& response) {
                     // The sleep makes the people answer arrive after the channels answer.
                     std::this_thread::sleep_for(std::chrono::milliseconds(150));
                     FakeHttpServer::respondJson(
                         response, FakeSlackServer::usersPage({{{"id", "U9"}, {"name", "late"}}}).dump());
                 }});
    EXPECT_EQ(target.pickerOptions(CancellationToken()), (Options{{"U9", "@late"}}));
    // "#ra" ranks random by prefix first, then general and dev-general, which only contain "ra",
    // in answer order.
    EXPECT_EQ(target.filteredOptions("#ra"), (Options{kRandom, kGeneral, kDevGeneral}));
}

// The picker's ranking over what the server listed: channels only after
// "#", people otherwise; equal, then prefix, then substring, in answer order
// among equals; edit distance only when nothing matched that way.
TEST_F(SlackTargetTest, RankingTable)
{
    // The load runs first because filtering works only on the cached lists and never loads.
    ASSERT_EQ(target.pickerOptions(CancellationToken()).size(), 5u);
    struct Case {
        std::string filter;
        Options expected;
    };
    // Worked traces. "#eng": eng is equal, engineering has it as a prefix, gen-eng contains it.
    // "a": ada, adam and adaline are prefixes and bada and carla contain it, and dave is cut by
    // the limit of five. "#rnd" contains into nothing; it is two edits from eng and three from
    // random, and only eng comes back. "@@ada" loses one "@", and "@ada" is one edit from ada and
    // bada and two from adam.
    const Case cases[] = {
        {"", {kAda, kBob, kJose, kAdam, kAdaline}},
        {"@", {kAda, kBob, kJose, kAdam, kAdaline}},
        {" \n", {kAda, kBob, kJose, kAdam, kAdaline}},
        {"#", {kGeneral, kRandom, kGenEng, kEng, kDevGeneral}},
        {"#eng", {kEng, kEngineering, kGenEng}},
        {"#gen", {kGeneral, kGenEng, kDevGeneral}},
        {"  #GENERAL \n", {kGeneral, kDevGeneral}},
        // One edit away, when nothing contains it.
        {"#gneral", {kGeneral}},
        {"#randmo", {kRandom}},
        {"#rndm", {kRandom}},
        {"#rnd", {kEng}},
        // Accents: either way of writing "é" is the same character, and "e" is another one.
        {"#caf\u00E9", {kCafe, kCafeTalk}},
        {"#CAFE\u0301", {kCafe, kCafeTalk}},
        {"#cafe", {kCafe}},
        {"ada", {kAda, kAdam, kAdaline, kBada}},
        {"ADA", {kAda, kAdam, kAdaline, kBada}},
        {"@Ada", {kAda, kAdam, kAdaline, kBada}},
        {"a", {kAda, kAdam, kAdaline, kBada, kCarla}},
        {"jos\u00E9", {kJose}},
        {"JOSE\u0301", {kJose}},
        {"jose", {kJose}},
        // The full name is never matched, and channels never without "#"; bots and the deleted are not
        // listed.
        {"lovelace", {}},
        {"general", {}},
        {"adabot", {}},
        {"adamant", {}},
        {"@@ada", {kAda, kBada, kAdam}},
    };
    // Every filter runs against the same cached lists; failures print the filter.
    for (const Case& c : cases) {
        EXPECT_EQ(target.filteredOptions(c.filter), c.expected) << "filter: " << c.filter;
    }
}

TEST_F(SlackTargetTest, EditDistanceCountsUserPerceivedCharacters)
{
    // Distances count user-perceived characters. Both spellings of "é" are one character, so they
    // give 0. A thumbs-up with a skin-tone modifier is one character, one substitution from the
    // plain one. A swap such as "ab" to "ba" costs two edits.
    const std::tuple<const char*, const char*, std::size_t> cases[] = {
        {"kitten", "sitting", 3},       {"", "abc", 3},           {"abc", "", 3},       {"flaw", "lawn", 2},
        {"caf\u00E9", "cafe\u0301", 0}, {"cafe", "caf\u00E9", 1}, {"👍🏽", "👍", 1}, {"ab", "ba", 2},
    };
    for (const auto& [a, b, distance] : cases) {
        EXPECT_EQ(SlackOptionRanking::levenshtein(a, b), distance) << a << " / " << b;
    }
}

TEST_F(SlackTargetTest, SendPostsToTheChosenConversationAndParksIt)
{
    // The fake answers the one post with success.
    slack.script(FakeSlackServer::kPost, {FakeSlackServer::body(R"({"ok":true,"channel":"U1","ts":"1.5"})")});
    Log::Capture log;
    // The surrounding blanks are trimmed before posting and parking; the inner quotes survive and
    // are escaped in the JSON body.
    target.send("  ship it \"now\"\n", kAda);

    const auto posts = slack.requestsTo(FakeSlackServer::kPost);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].target, "/api/chat.postMessage");
    EXPECT_EQ(posts[0].header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(posts[0].body, R"({"channel":"U1","text":"ship it \"now\""})");
    ASSERT_EQ(openLoops.loops().size(), 1u);
    const OpenLoop& parked = openLoops.loops().front();
    EXPECT_EQ(parked.text, "ship it \"now\"");
    EXPECT_EQ(parked.target, "slack");
    // The receipt joins "Slack · " with the chosen option's display name; there is no reveal path,
    // since nothing is written to disk.
    EXPECT_EQ(parked.receipt, "Slack · @ada (Ada Lovelace)");
    EXPECT_EQ(parked.revealPath, std::nullopt);
    EXPECT_EQ(hud.size(), 1u);
    EXPECT_TRUE(log.contains(
        "📝 SlackTarget: Successfully posted captured message to Slack channel '@ada (Ada Lovelace)'"));
}

TEST_F(SlackTargetTest, SendRefusalsComeBeforeAnyPost)
{
    // Returns 0 when send does not throw, otherwise the SlackError's code.
    const auto failureCode = [&](const std::string& text, const std::optional<PickerOption>& option) -> long {
        try {
            target.send(text, option);
            return 0;
        } catch (const SlackError& error) {
            return error.code();
        }
    };
    // With no token at all, the order of the checks decides which code comes back.
    setToken(std::nullopt);
    // Blank text is nothing to do, even with neither token nor option.
    EXPECT_EQ(failureCode(" \n", std::nullopt), 0);
    // Without a token that comes first.
    EXPECT_EQ(failureCode("hi", std::nullopt), 1);
    setToken(std::string(kToken));
    // Code 5 means no valid option; the picker's "error" row counts the same as no choice.
    EXPECT_EQ(failureCode("hi", std::nullopt), 5);
    EXPECT_EQ(
        failureCode("hi", PickerOption{"error", "⚠️ Slack not connected — add a token in Settings"}),
        5);
    // Same refusal again, this time checking the error's domain and sentence.
    try {
        target.send("hi", std::nullopt);
    } catch (const SlackError& error) {
        EXPECT_EQ(error.domain(), "SlackTarget");
        EXPECT_STREQ(error.what(), "Please select a valid Slack channel from the target options.");
    }
    // No refusal sent a request or parked anything.
    EXPECT_EQ(slack.http.requestCount(), 0u);
    EXPECT_TRUE(openLoops.loops().empty());
}

TEST_F(SlackTargetTest, AFailedPostConfirmsNothing)
{
    slack.script(FakeSlackServer::kPost, {FakeSlackServer::body(R"({"ok":false,"error":"not_in_channel"})")});
    Log::Capture log;
    try {
        target.send("hi", kGeneral);
        ADD_FAILURE() << "a refused post landed";
    } catch (const SlackError& error) {
        // A post the API refuses is code 8, and the server's error string goes into the sentence.
        EXPECT_EQ(error.code(), 8);
        EXPECT_STREQ(error.what(), "Slack API Error: not_in_channel");
    }
    EXPECT_TRUE(openLoops.loops().empty());
    EXPECT_TRUE(hud.empty());
    // Nothing is confirmed, parked or logged as a success.
    EXPECT_FALSE(log.contains("Successfully posted"));
}

// Whatever goes wrong, the token shows up only in the Authorization header:
// never in a description, a picker row or a log line.
TEST_F(SlackTargetTest, TheTokenNeverLeavesTheAuthorizationHeader)
{
    // The server's error text repeats the token, both for the list call and for the post.
    const std::string echo = std::string(R"({"ok":false,"error":"token )") + kToken + R"( revoked"})";
    slack.script(FakeSlackServer::kChannels, {FakeSlackServer::body(echo)});
    slack.script(FakeSlackServer::kPost, {FakeSlackServer::body(echo)});
    Log::Capture log;
    const Options options = target.pickerOptions(CancellationToken());
    std::string sendFailure;
    try {
        target.send("hi", kGeneral);
    } catch (const std::exception& error) {
        sendFailure = error.what();
    }
    ASSERT_EQ(options.size(), 1u);
    // The target replaces the token with "[token]" in the error row and in the thrown sentence.
    EXPECT_EQ(options[0].displayName, "⚠️ Slack API Error: token [token] revoked");
    EXPECT_EQ(sendFailure, "Slack API Error: token [token] revoked");
    EXPECT_FALSE(log.contains(kToken));
    // The log is not empty, so the missing token means something rather than coming from a silent
    // run.
    EXPECT_FALSE(log.lines().empty());
}

// The real secret store: the token the settings window saved under
// "QuillmarkerAI" / "slackToken".
TEST_F(SlackTargetTest, ReadsTheTokenFromTheSecretStore)
{
    // A secret store kept under the test stage's support folder.
    KeychainHelper secrets(nullptr, stage.support.path());
    SlackTarget stored{http, slack.apiHost(),
                       [&secrets](std::string_view service, std::string_view key) {
                           return secrets.load(service, key, true);
                       },
                       clock, landing};
    // With nothing saved yet, the load gives the error row.
    EXPECT_EQ(stored.pickerOptions(CancellationToken()).front().id, "error");
    // The token is saved with a trailing line break, which the target trims before use.
    ASSERT_EQ(secrets.save("QuillmarkerAI", "slackToken", std::string(kToken) + "\n"), errSecSuccess);
    EXPECT_EQ(stored.pickerOptions(CancellationToken()).size(), 5u);
    EXPECT_EQ(slack.requestsTo(FakeSlackServer::kChannels).front().header("Authorization"),
              std::string("Bearer ") + kToken);
}

// The capture router filters on the main thread while a load may be
// storing new lists on another: each ranking sees whole lists.
TEST_F(SlackTargetTest, FilteringWhileLoadingSeesWholeLists)
{
    // The loader alternates between two list pairs, resetting in between, while this thread keeps
    // filtering. Each result must be empty or one whole pair's people, never a mix.
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < 200; ++i) {
            target.resetCache();
            target.injectMockData({kGeneral, kRandom}, {kAda, kBob});
            target.resetCache();
            target.injectMockData({kEng}, {kJose});
        }
        done = true;
    });
    while (!done) {
        const Options people = target.filteredOptions("");
        EXPECT_TRUE(people.empty() || people == (Options{kAda, kBob}) || people == (Options{kJose}));
    }
    loader.join();
}

}  // namespace
}  // namespace qm::test
