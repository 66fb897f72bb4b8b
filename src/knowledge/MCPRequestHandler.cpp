/*
 * Builds each JSON-RPC reply around a shared State that holds the envelope, one of two sinks and a
 * sent flag. dispatch makes a Reply, looks the method up in a fixed table and runs it under guard,
 * which turns exceptions into an internal-error reply. Copies of a Reply share one State, so the
 * first result or error goes out and any later one is dropped. Text-sink callers get strings, and
 * resultText splices ready-made result text into the envelope without parsing it again.
 */
#include "knowledge/MCPRequestHandler.h"

#include <array>
#include <atomic>
#include <string_view>
#include <utility>

#include "base/Json.h"
#include "base/Log.h"
#include "knowledge/MCPReply.h"

namespace qm {

struct MCPRequestHandler::Reply::State {
    nlohmann::json envelope;
    // One of the two is set.
    ReplyHandler handler;
    ReplyTextHandler textHandler;
    // exchange returns the old value, so of any number of racing answers exactly one sees false
    // and sends.
    std::atomic<bool> sent{false};
};

MCPRequestHandler::Reply::Reply(const std::optional<nlohmann::json>& id, ReplyHandler handler,
                                ReplyTextHandler textHandler)
    : state_(std::make_shared<State>())
{
    state_->envelope = {{"jsonrpc", "2.0"}};
    if (id) {
        // The id is copied whatever its JSON type; a request without one gets no id member.
        state_->envelope["id"] = *id;
    }
    state_->handler = std::move(handler);
    state_->textHandler = std::move(textHandler);
}

void MCPRequestHandler::Reply::result(nlohmann::json result) const
{
    send("result", std::move(result));
}

void MCPRequestHandler::Reply::error(int code, const std::string& message) const
{
    send("error", mcp::errorObject(code, message));
}

void MCPRequestHandler::Reply::resultText(std::string text) const
{
    if (!state_->textHandler) {
        // With no text sink the text is parsed back into JSON for the structured path; text that
        // does not parse throws here, before the sent flag is set.
        send("result", nlohmann::json::parse(text));
        return;
    }
    if (state_->sent.exchange(true)) {
        return;
    }
    std::optional<std::string> line;
    try {
        // The writer orders an object's keys, and "result" comes after "id"
        // and "jsonrpc": the envelope's text with the result as its last member.
        line = json::serialize(state_->envelope);
        // Drops the envelope's closing brace: {"id":1,"jsonrpc":"2.0"} becomes
        // {"id":1,"jsonrpc":"2.0","result":TEXT} once the member, the text and a new brace are
        // appended.
        line->pop_back();
        constexpr std::string_view member = R"(,"result":)";
        // One allocation for a result of tens of kilobytes, with room for the
        // closing brace and the line's end its sender adds.
        line->reserve(line->size() + member.size() + text.size() + 2);
        *line += member;
        *line += text;
        *line += '}';
    } catch (const std::exception&) {
        // On failure the sink gets nothing, which the line handler answers by giving back the
        // reply's place; sent is already true, so no second attempt follows.
        line.reset();
    }
    state_->textHandler(std::move(line));
}

void MCPRequestHandler::Reply::send(const char* key, nlohmann::json value) const
{
    if (state_->sent.exchange(true)) {
        return;
    }
    // The envelope is moved out, not copied: the sent flag lets only one send per State get this
    // far.
    nlohmann::json reply = std::move(state_->envelope);
    reply[key] = std::move(value);
    deliver(std::move(reply));
}

void MCPRequestHandler::Reply::deliver(nlohmann::json reply) const
{
    // A structured sink takes precedence; serializing happens only when the text sink is the one
    // set.
    if (state_->handler) {
        state_->handler(std::move(reply));
        return;
    }
    if (!state_->textHandler) {
        // With neither sink set, the reply is dropped.
        return;
    }
    std::optional<std::string> line;
    try {
        // Invalid UTF-8 cannot come from a parsed request; the writer would replace it anyway.
        line = json::serialize(reply);
    } catch (const std::exception&) {
        line.reset();
    }
    state_->textHandler(std::move(line));
}

void MCPRequestHandler::Reply::guard(const std::function<void()>& body) const
{
    try {
        body();
    } catch (const std::exception& failure) {
        Log::print(std::string("❌ MCP request failed: ") + failure.what());
        // If an answer already went out, this error is dropped by the sent flag, so a throw after
        // a result is only logged.
        error(mcp::kInternalError, mcp::kInternalErrorMessage);
    } catch (...) {
        Log::print("❌ MCP request failed");
        error(mcp::kInternalError, mcp::kInternalErrorMessage);
    }
}

MCPRequestHandler::MCPRequestHandler(const Services& services) : services_(services) {}

void MCPRequestHandler::handleRequest(const std::string& method, const nlohmann::json& params,
                                      const std::optional<nlohmann::json>& id,
                                      const std::optional<Uuid>& connectionId, ReplyHandler reply)
{
    // Exactly one sink is set per request: the structured one here, the text one in
    // handleRequestAsText.
    dispatch(method, params, id, connectionId, std::move(reply), nullptr);
}

void MCPRequestHandler::handleRequestAsText(const std::string& method, const nlohmann::json& params,
                                            const std::optional<nlohmann::json>& id,
                                            const std::optional<Uuid>& connectionId, ReplyTextHandler reply)
{
    dispatch(method, params, id, connectionId, nullptr, std::move(reply));
}

void MCPRequestHandler::dispatch(const std::string& method, const nlohmann::json& params,
                                 const std::optional<nlohmann::json>& id,
                                 const std::optional<Uuid>& connectionId, ReplyHandler reply,
                                 ReplyTextHandler textReply)
{
    // Compared whole and case-sensitively, in this order.
    static constexpr std::array<std::pair<std::string_view, Method>, 10> kMethods = {{
        {"quillmarker.pushContext", &MCPRequestHandler::pushContext},
        {"quillmarker.pushSuggestions", &MCPRequestHandler::pushSuggestions},
        {"quillmarker.pushMemory", &MCPRequestHandler::pushMemory},
        {"quillmarker.queryContext", &MCPRequestHandler::queryContext},
        {"quillmarker.clearSuggestions", &MCPRequestHandler::clearSuggestions},
        {"quillmarker.triggerAI", &MCPRequestHandler::triggerAI},
        {"quillmarker.subscribe", &MCPRequestHandler::subscribe},
        {"quillmarker.queryGraph", &MCPRequestHandler::queryGraph},
        {"quillmarker.pushNode", &MCPRequestHandler::pushNode},
        {"quillmarker.pushEdge", &MCPRequestHandler::pushEdge},
    }};

    std::optional<Reply> answer;
    try {
        answer.emplace(id, std::move(reply), std::move(textReply));
    } catch (...) {
        // Not even the envelope could be made (out of memory): nothing to answer with.
        Log::print("❌ MCP request failed");
        return;
    }
    answer->guard([&] {
        for (const auto& [name, body] : kMethods) {
            if (name == method) {
                (this->*body)(params, connectionId, *answer);
                return;
            }
        }
        // Reached for any name not in the table, including the empty one given when the request
        // had no method.
        answer->error(mcp::kMethodNotFound, "Method not found: " + method);
    });
}

}  // namespace qm
