/*
 * Drives CurlHttpClient against a local FakeHttpServer whose handler each test sets first, then
 * checks both sides of the exchange: what perform returns or throws, and what the server recorded
 * receiving. Failures go through failureOf, which turns a thrown HttpError into its code after
 * checking that the error's domain and message agree with that code. The fixture's get builds
 * requests aimed at the server's base URL with a chosen idle time-out, so each test states only
 * the path and the limit that matter to it.
 */
#include "platform/network/CurlHttpClient.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>

#include <gtest/gtest.h>

#include "support/FakeHttpServer.h"

namespace qm::test {
namespace {

using Code = HttpError::Code;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Runs the request and gives the loader's error code, or nothing when an answer came.
std::optional<Code> failureOf(CurlHttpClient& client, const HttpRequest& request,
                              const CancellationToken& cancellation = {})
{
    // Any answer counts as success here, whatever its status; only a thrown HttpError yields a
    // code.
    try {
        client.perform(request, cancellation);
        return std::nullopt;
    } catch (const HttpError& error) {
        EXPECT_EQ(error.domain(), "HttpClient");
        // The message must be the fixed description of the code, so each test that compares codes
        // also pins the text.
        EXPECT_STREQ(error.what(), HttpError::describe(error.httpCode()));
        return error.httpCode();
    }
}

class CurlHttpClientTest : public ::testing::Test {
protected:
    // Only url and idleTimeout are set; method, headers and body keep HttpRequest's defaults.
    HttpRequest get(const std::string& path, double idleTimeout = 5.0) const
    {
        HttpRequest request;
        request.url = server.baseURL() + path;
        request.idleTimeout = idleTimeout;
        return request;
    }

    // Declared before client, so it is built first and destroyed last, after the client is gone.
    FakeHttpServer server;
    CurlHttpClient client;
};

TEST_F(CurlHttpClientTest, SendsTheRequestAsBuiltAndReturnsTheWholeAnswer)
{
    server.setHandler([](const FakeHttpServer::Request&, httplib::Response& response) {
        response.status = 201;
        // The padded value checks that header values come back trimmed, and the lowercase lookup
        // below checks that names match regardless of case.
        response.set_header("Retry-After", " 30 ");
        response.set_content("{\"ok\":true}", "application/json");
    });
    HttpRequest request;
    request.method = "POST";
    request.url = server.baseURL() + "/api/chat.postMessage?x=1";
    request.headers = {{"Authorization", "Bearer xoxb-1"},
                       {"Content-Type", "application/json; charset=utf-8"}};
    // A non-ASCII character checks that the body goes out byte for byte.
    request.body = R"({"channel":"C1","text":"hé"})";

    const HttpResponse response = client.perform(request, CancellationToken());

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "{\"ok\":true}");
    EXPECT_EQ(response.header("retry-after"), "30");
    EXPECT_EQ(response.header("Content-Type"), "application/json");
    EXPECT_EQ(response.header("X-Missing"), std::nullopt);
    ASSERT_EQ(server.requestCount(), 1u);
    const auto sent = server.requests().front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/api/chat.postMessage?x=1");
    EXPECT_EQ(sent.header("Authorization"), "Bearer xoxb-1");
    EXPECT_EQ(sent.header("Content-Type"), "application/json; charset=utf-8");
    // No Expect header may go out, so the POST body is sent without waiting for the server's
    // go-ahead.
    EXPECT_EQ(sent.header("Expect"), std::nullopt);
    EXPECT_EQ(sent.body, R"({"channel":"C1","text":"hé"})");
}

TEST_F(CurlHttpClientTest, AnyStatusIsAnAnswer)
{
    server.setHandler([](const FakeHttpServer::Request&, httplib::Response& response) {
        FakeHttpServer::respondJson(response, "oops", 500);
    });
    const HttpResponse response = client.perform(get("/x"), CancellationToken());
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "oops");
}

TEST_F(CurlHttpClientTest, ABodyCutShortIsALostConnection)
{
    server.setHandler([](const FakeHttpServer::Request&, httplib::Response& response) {
        // The body stops partway, so even though a status arrived the request must fail as a lost
        // connection rather than return a 400.
        FakeHttpServer::respondCutShort(response, R"({"ok":true,"chan)", 400);
    });
    EXPECT_EQ(failureOf(client, get("/x")), Code::networkConnectionLost);
}

// The time-out counts silence, not the whole transfer: a slow answer that
// keeps coming is fine, a server that goes quiet is not.
TEST_F(CurlHttpClientTest, IdleTimeOutCountsOnlySilence)
{
    server.setHandler([this](const FakeHttpServer::Request& request, httplib::Response& response) {
        if (request.path == "/quiet") {
            // The quiet path blocks its handler until release(), which gives pure silence past the
            // 0.3 s idle limit.
            server.holdUntilReleased();
            response.set_content("late", "text/plain");
            return;
        }
        response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            // Each call waits 100 ms and writes two bytes; at offset 8 four pieces have gone out
            // and the body is "abababab".
            if (offset >= 8) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(milliseconds(100));
            sink.write("ab", 2);
            return true;
        });
    });

    const auto start = SteadyClock::now();
    EXPECT_EQ(failureOf(client, get("/quiet", 0.3)), Code::timedOut);
    const auto waited = SteadyClock::now() - start;
    // At least the idle limit and well under two seconds, so the 0.3 s limit and not some longer
    // default ended the wait.
    EXPECT_GE(waited, milliseconds(300));
    EXPECT_LT(waited, milliseconds(2000));
    // Frees the held handler so the server can serve the next request and shut down.
    server.release();

    // Four pieces 100 ms apart: 400 ms in all, never 250 ms quiet. Uncompressed,
    // or the server would hold the pieces back to compress them together.
    HttpRequest slow = get("/slow", 0.25);
    slow.headers = {{"Accept-Encoding", "identity"}};
    EXPECT_EQ(client.perform(slow, CancellationToken()).body, "abababab");
}

TEST_F(CurlHttpClientTest, CancellationEndsARequestInFlight)
{
    server.setHandler(
        [this](const FakeHttpServer::Request&, httplib::Response&) { server.holdUntilReleased(); });
    CancellationToken cancellation;
    std::thread canceller([&] {
        // Cancels about 50 ms after the server has the request, so the request is truly in flight;
        // if the wait fails, it cancels anyway so the test still ends.
        if (server.waitForRequests(1)) {
            std::this_thread::sleep_for(milliseconds(50));
        }
        cancellation.cancel();
    });
    const auto start = SteadyClock::now();
    // With a 30 s idle limit, only the cancellation can end this within two seconds.
    EXPECT_EQ(failureOf(client, get("/held", 30), cancellation), Code::cancelled);
    EXPECT_LT(SteadyClock::now() - start, milliseconds(2000));
    canceller.join();
    EXPECT_EQ(server.requestCount(), 1u);

    // Already cancelled: nothing is sent.
    EXPECT_EQ(failureOf(client, get("/held"), cancellation), Code::cancelled);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(CurlHttpClientTest, RequestsThatCannotBeMadeFailWithoutReachingTheServer)
{
    HttpRequest injected = get("/x");
    // A CR LF in a header value, a space inside the method and a non-HTTP scheme must each be
    // refused before anything is sent, as the zero count at the end confirms.
    injected.headers = {{"Authorization", "Bearer a\r\nX-Injected: 1"}};
    EXPECT_EQ(failureOf(client, injected), Code::badURL);
    HttpRequest badMethod = get("/x");
    badMethod.method = "GET /other";
    EXPECT_EQ(failureOf(client, badMethod), Code::badURL);
    HttpRequest otherScheme = get("/x");
    otherScheme.url = "file:///etc/passwd";
    EXPECT_EQ(failureOf(client, otherScheme), Code::unsupportedURL);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CurlHttpClientTest, NoServerIsAConnectionFailure)
{
    std::string closedURL;
    {
        // The server is built and destroyed inside this scope, leaving a base URL whose server is
        // gone.
        FakeHttpServer gone;
        closedURL = gone.baseURL();
    }
    HttpRequest request;
    request.url = closedURL + "/x";
    request.idleTimeout = 5;
    EXPECT_EQ(failureOf(client, request), Code::cannotConnectToHost);
}

}  // namespace
}  // namespace qm::test
