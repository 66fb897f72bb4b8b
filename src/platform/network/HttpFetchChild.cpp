/*
 * Runs one fetch inside a child process. It reads the complete encoded request, decodes it,
 * performs it and sends back the encoded outcome. A read, decode or send failure gives status 1
 * instead of an answer.
 */
#include "platform/network/HttpFetchChild.h"

#include <cerrno>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/network/HttpClient.h"
#include "platform/network/HttpFetchWire.h"

namespace qm {

namespace {

// Reads until end of input, retrying reads cut short by a signal; any other read error returns
// false with partial data left in `out`.
bool readAll(int fd, std::string& out)
{
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

int HttpFetchChild::run(HttpClient& http, int input, int output)
{
    std::string bytes;
    if (!readAll(input, bytes)) {
        return 1;
    }
    const auto request = HttpFetchWire::decodeRequest(bytes);
    if (!request) {
        return 1;
    }
    HttpFetchWire::Outcome outcome = HttpError::Code::unknown;
    try {
        outcome = http.perform(*request, CancellationToken());
    } catch (const HttpError& error) {
        // Only HttpError is turned into a reply carrying its code; any other exception leaves
        // run() uncaught.
        outcome = error.httpCode();
    }
    return HttpFetchWire::sendAll(output, HttpFetchWire::encode(outcome)) ? 0 : 1;
}

}  // namespace qm
