#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/network/HttpError.h"
#include "platform/network/HttpRequest.h"
#include "platform/network/HttpResponse.h"

namespace qm {

// How a request and its outcome cross between the program and a fetching
// child process: length-prefixed fields, nothing to escape. Decoding refuses
// anything cut short or with bytes left over.
class HttpFetchWire {
public:
    using Outcome = std::variant<HttpResponse, HttpError::Code>;

    static std::string encode(const HttpRequest& request);
    static std::optional<HttpRequest> decodeRequest(std::string_view bytes);

    static std::string encode(const Outcome& outcome);
    static std::optional<Outcome> decodeOutcome(std::string_view bytes);

    // Writes all of `bytes` to the socket; false when it is closed or fails.
    // A closed peer never raises SIGPIPE.
    static bool sendAll(int socket, std::string_view bytes);

    HttpFetchWire() = delete;
};

}  // namespace qm
