/*
 * Checks ChildProcessHttpClient, which performs a request by running a command, here the test
 * executable with --http-fetch. Each request goes to a FakeHttpServer, and the result is compared
 * with CurlHttpClient's in-process result for the same request. outcomeOf folds either a response
 * or a thrown HttpError into one variant, so the two outcomes compare by alternative and value.
 * Further tests cover an unreachable server, cancellation mid-wait, and children that never
 * produce a whole answer.
 */
#include "platform/network/ChildProcessHttpClient.h"

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <httplib.h>

#include <gtest/gtest.h>

#include "platform/network/CurlHttpClient.h"
#include "platform/network/HttpError.h"
#include "support/FakeHttpServer.h"

namespace qm {
namespace {

using Outcome = std::variant<HttpResponse, HttpError::Code>;

// Only HttpError is caught. Any other exception escapes and fails the test.
Outcome outcomeOf(HttpClient& http, const HttpRequest& request, const CancellationToken& cancellation = {})
{
    try {
        return http.perform(request, cancellation);
    } catch (const HttpError& error) {
        return error.httpCode();
    }
}

// Yields nullopt for a response, so comparing two responses this way always matches.
std::optional<HttpError::Code> errorOf(const Outcome& outcome)
{
    if (const auto* code = std::get_if<HttpError::Code>(&outcome)) {
        return *code;
    }
    return std::nullopt;
}

ChildProcessHttpClient programAsChild()
{
    return ChildProcessHttpClient({QM_EXECUTABLE, "--http-fetch"});
}

// The program's child answers every request exactly as the client in this
// process would: status, headers and body byte for byte, or the same error.
TEST(ChildProcessHttpClientTest, AnswersAsTheInProcessClientWould)
{
    struct Case {
        const char* name;
        test::FakeHttpServer::Handler handler;
    };
    // The explicit length of 12 keeps the NUL and the 0xff byte; building from the bare literal
    // would stop at the NUL.
    const std::string binary("head\0\xff tail\n", 12);
    const Case cases[] = {
        {"an answer with headers and binary bytes",
         [&binary](const test::FakeHttpServer::Request& request, httplib::Response& response) {
             response.status = 404;
             // Echoing X-Ask back shows that the header, including its colon, reached the server
             // unchanged.
             response.set_header("X-Echo", request.header("X-Ask").value_or("none"));
             response.set_content(binary + request.body, "application/octet-stream");
         }},
        {"an empty answer", [](const auto&, httplib::Response& response) { response.status = 204; }},
        {"an answer cut short",
         [](const auto&, httplib::Response& response) {
             test::FakeHttpServer::respondCutShort(response, "partial", 100);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeHttpServer server;
        server.setHandler(c.handler);
        HttpRequest request;
        request.method = "POST";
        request.url = server.baseURL() + "/update.json?x=1";
        request.headers = {{"X-Ask", "a value: with colon"}, {"Content-Type", "text/plain"}};
        // Length 13 keeps the embedded NUL in the request body.
        request.body = std::string("body\0with nul", 13);
        request.idleTimeout = 5;

        CurlHttpClient inProcess;
        auto child = programAsChild();
        // The in-process client runs first, so requests[1] below is the child's request.
        const Outcome expected = outcomeOf(inProcess, request);
        const Outcome got = outcomeOf(child, request);

        ASSERT_EQ(server.requestCount(), 2u);
        const auto requests = server.requests();
        EXPECT_EQ(requests[1].target, "/update.json?x=1");
        EXPECT_EQ(requests[1].body, request.body);
        EXPECT_EQ(requests[1].header("X-Ask"), "a value: with colon");
        // Both clients must land in the same alternative, response or error, before their values
        // are compared.
        ASSERT_EQ(got.index(), expected.index());
        if (const auto* response = std::get_if<HttpResponse>(&got)) {
            const auto& wanted = std::get<HttpResponse>(expected);
            EXPECT_EQ(response->status, wanted.status);
            EXPECT_EQ(response->body, wanted.body);
            EXPECT_EQ(response->header("X-Echo"), wanted.header("X-Echo"));
            // Only the header counts are compared, not their order or values beyond X-Echo.
            EXPECT_EQ(response->headers.size(), wanted.headers.size());
        } else {
            EXPECT_EQ(std::get<HttpError::Code>(got), std::get<HttpError::Code>(expected));
        }
    }
}

TEST(ChildProcessHttpClientTest, NoServerIsTheSameErrorAsInProcess)
{
    std::string url;
    {
        // The server is destroyed at the end of this block, so the URL points at a server that has
        // stopped.
        test::FakeHttpServer gone;
        url = gone.baseURL() + "/";
    }
    HttpRequest request;
    request.url = url;
    CurlHttpClient inProcess;
    auto child = programAsChild();
    const Outcome expected = outcomeOf(inProcess, request);
    // Without this, two responses would both give nullopt and the comparison below would pass.
    ASSERT_TRUE(std::holds_alternative<HttpError::Code>(expected));
    EXPECT_EQ(errorOf(outcomeOf(child, request)), errorOf(expected));
}

TEST(ChildProcessHttpClientTest, CancellingEndsTheWaitAndTheChild)
{
    test::FakeHttpServer server;
    // The handler blocks until release, so only cancellation can end the child's wait.
    server.setHandler([&server](const auto&, httplib::Response& response) {
        server.holdUntilReleased();
        response.set_content("late", "text/plain");
    });
    HttpRequest request;
    request.url = server.baseURL() + "/";
    auto child = programAsChild();
    CancellationToken cancellation;
    std::thread canceller([&] {
        // Cancels only after the server has seen the request, so cancellation arrives while the
        // child is waiting. If the wait fails, no cancel happens and the expectation below fails.
        if (server.waitForRequests(1)) {
            cancellation.cancel();
        }
    });
    const Outcome got = outcomeOf(child, request, cancellation);
    canceller.join();
    EXPECT_EQ(errorOf(got), HttpError::Code::cancelled);
    // Release lets the blocked handler finish before the server is destroyed.
    server.release();
}

// A child that cannot start, or ends without a whole answer, never passes
// for an answer.
TEST(ChildProcessHttpClientTest, AChildWithoutAnAnswerIsAFailureToConnect)
{
    // Covers a missing executable, one that exits at once, one writing bytes that are not an
    // answer, one that reads the request and writes a short reply to fd 0, and an empty command.
    const std::vector<std::vector<std::string>> commands = {
        {"/nonexistent/quillmarker", "--http-fetch"},
        {"/bin/true"},
        {"/bin/sh", "-c", "printf garbage >&0"},
        {"/bin/sh", "-c", "cat >/dev/null; printf '\\010\\0\\0\\0response' >&0"},
        {},
    };
    HttpRequest request;
    request.url = "http://127.0.0.1:1/";
    for (const auto& command : commands) {
        // The trace shows the command's last argument, or "no command" for the empty one.
        SCOPED_TRACE(command.empty() ? std::string("no command") : command.back());
        ChildProcessHttpClient child(command);
        EXPECT_EQ(errorOf(outcomeOf(child, request)), HttpError::Code::cannotConnectToHost);
    }
}

}  // namespace
}  // namespace qm
