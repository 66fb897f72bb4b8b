/*
 * Serialises HTTP requests and outcomes into flat byte strings and writes them to a socket. Writer
 * builds fields and Reader parses them back in the same order. Each encode function has a decode
 * function that must read the same fields in the same sequence. Reader returns views into the
 * input, and decoding copies them into owned strings before it returns.
 */
#include "platform/network/HttpFetchWire.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include <sys/socket.h>

namespace qm {

namespace {

class Writer {
public:
    void field(std::string_view text)
    {
        // Each field is a 4-byte little-endian length followed by the raw bytes, e.g. "GET"
        // becomes 03 00 00 00 'G' 'E' 'T'.
        const auto size = static_cast<std::uint32_t>(text.size());
        for (int shift = 0; shift < 32; shift += 8) {
            bytes_.push_back(static_cast<char>((size >> shift) & 0xff));
        }
        bytes_.append(text);
    }
    // Numbers travel as decimal text inside an ordinary field, e.g. -5 becomes length 2 and "-5".
    void number(long long value) { field(std::to_string(value)); }
    void pairs(const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        // A pair list is its count as a number field, then name and value fields alternating.
        number(static_cast<long long>(pairs.size()));
        for (const auto& [name, value] : pairs) {
            field(name);
            field(value);
        }
    }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    // The view points into the caller's bytes, which must outlive it; a missing length prefix or a
    // length past the end gives nullopt.
    std::optional<std::string_view> field()
    {
        if (rest_.size() < 4) {
            return std::nullopt;
        }
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i) {
            size |= static_cast<std::uint32_t>(static_cast<unsigned char>(rest_[i])) << (8 * i);
        }
        rest_.remove_prefix(4);
        if (rest_.size() < size) {
            return std::nullopt;
        }
        const auto text = rest_.substr(0, size);
        rest_.remove_prefix(size);
        return text;
    }
    std::optional<long long> number()
    {
        const auto text = field();
        long long value = 0;
        // The text must be consumed to its end, so a field such as "12x" is refused rather than
        // read as 12.
        if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ptr !=
                         text->data() + text->size()) {
            return std::nullopt;
        }
        return value;
    }
    bool pairs(std::vector<std::pair<std::string, std::string>>& out)
    {
        const auto count = number();
        // A negative count is refused; a count larger than the fields present fails when a field
        // runs out. Pairs read before a failure stay in `out`.
        if (!count || *count < 0) {
            return false;
        }
        for (long long i = 0; i < *count; ++i) {
            const auto name = field();
            const auto value = field();
            if (!name || !value) {
                return false;
            }
            out.emplace_back(*name, *value);
        }
        return true;
    }
    bool atEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

// The idle time-out in milliseconds: a whole number crosses exactly.
constexpr double kMillisecond = 1000.0;

}  // namespace

std::string HttpFetchWire::encode(const HttpRequest& request)
{
    Writer writer;
    writer.field(request.method);
    writer.field(request.url);
    writer.pairs(request.headers);
    writer.field(request.body);
    // 2.5 s travels as 2500; the cast drops any fraction of a millisecond, so 2.0004 s travels as
    // 2000.
    writer.number(static_cast<long long>(request.idleTimeout * kMillisecond));
    return writer.take();
}

std::optional<HttpRequest> HttpFetchWire::decodeRequest(std::string_view bytes)
{
    Reader reader(bytes);
    HttpRequest request;
    const auto method = reader.field();
    const auto url = reader.field();
    // Headers are decoded straight into the result, which is thrown away whole if anything later
    // fails.
    if (!method || !url || !reader.pairs(request.headers)) {
        return std::nullopt;
    }
    const auto body = reader.field();
    const auto idleTimeout = reader.number();
    if (!body || !idleTimeout || !reader.atEnd()) {
        return std::nullopt;
    }
    request.method = *method;
    request.url = *url;
    request.body = *body;
    // The reverse of the encoding: 2500 becomes 2.5 seconds.
    request.idleTimeout = static_cast<double>(*idleTimeout) / kMillisecond;
    return request;
}

std::string HttpFetchWire::encode(const Outcome& outcome)
{
    Writer writer;
    // A tag field comes first, so the decoder knows which alternative follows.
    if (const auto* response = std::get_if<HttpResponse>(&outcome)) {
        writer.field("response");
        writer.number(response->status);
        writer.pairs(response->headers);
        writer.field(response->body);
    } else {
        writer.field("error");
        writer.number(std::get<HttpError::Code>(outcome));
    }
    return writer.take();
}

std::optional<HttpFetchWire::Outcome> HttpFetchWire::decodeOutcome(std::string_view bytes)
{
    Reader reader(bytes);
    const auto kind = reader.field();
    // A missing tag compares unequal to both tags and ends in nullopt below.
    if (kind == "error") {
        const auto code = reader.number();
        if (!code || !reader.atEnd()) {
            return std::nullopt;
        }
        return Outcome(static_cast<HttpError::Code>(*code));
    }
    if (kind != "response") {
        return std::nullopt;
    }
    HttpResponse response;
    const auto status = reader.number();
    if (!status || !reader.pairs(response.headers)) {
        return std::nullopt;
    }
    const auto body = reader.field();
    if (!body || !reader.atEnd()) {
        return std::nullopt;
    }
    response.status = static_cast<int>(*status);
    response.body = *body;
    return Outcome(std::move(response));
}

bool HttpFetchWire::sendAll(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        // send may accept only part of the data, so the loop drops what was sent and retries the
        // rest; a signal interruption is retried too.
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace qm
