#pragma once

#include <chrono>
#include <string>

#include "support/FakeStreamServer.h"

namespace qm::test {

// A local model server (the Ollama provider's, on 127.0.0.1:11434 where the
// program looks for it) that knows the model "llama3.2" and streams
// `answer` in two pieces to every chat. Started at once, or as soon as no
// other process holds the port within `wait`; port() then tells which.
class FakeLocalModel {
public:
    static constexpr int kPort = 11434;
    // What the program's defaults name to ask it.
    static constexpr const char* kDefaults = R"("aiProvider": "ollama", "aiModel": "llama3.2")";

    FakeLocalModel(const std::string& first, const std::string& rest, std::chrono::seconds wait)
        : server_(kPort, wait)
    {
        server_.reply("/api/tags", FakeReply::whole(200, R"({"models": [{"name": "llama3.2"}]})"));
        server_.reply("/api/chat", FakeReply::stream({piece(first), piece(rest), "{\"done\": true}\n"}, 0.05,
                                                     "application/x-ndjson"));
    }

    // kPort once it listens; -1 when another process kept the port.
    int port() const { return server_.port(); }

private:
    static std::string piece(const std::string& text)
    {
        return R"({"message": {"content": ")" + text + "\"}}\n";
    }

    FakeStreamServer server_;
};

}  // namespace qm::test
