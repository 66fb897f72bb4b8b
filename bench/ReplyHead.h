#pragma once

// What a load client needs of a JSON-RPC reply without reading all of it: the
// reply's id and whether it carries a result or an error. The server writes
// an object's members in key order, so "id" and "jsonrpc" come before the
// "result" or "error" that closes the line; the head is read up to there and
// the rest only checked to end the object. A line of another shape is not
// guessed at: the caller parses it whole.

#include <optional>
#include <string_view>

namespace qm::bench {

struct ReplyHead {
    std::string_view id;
    bool result = false;
};

inline std::optional<ReplyHead> readReplyHead(std::string_view line)
{
    std::size_t at = 0;
    const auto skipSpace = [&] {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) {
            ++at;
        }
    };
    const auto take = [&](char expected) {
        skipSpace();
        if (at >= line.size() || line[at] != expected) {
            return false;
        }
        ++at;
        return true;
    };
    // A string with no escapes in it; nothing for any other.
    const auto string = [&]() -> std::optional<std::string_view> {
        if (!take('"')) {
            return std::nullopt;
        }
        const auto end = line.find_first_of("\"\\", at);
        if (end == std::string_view::npos || line[end] != '"') {
            return std::nullopt;
        }
        const auto text = line.substr(at, end - at);
        at = end + 1;
        return text;
    };

    if (!take('{')) {
        return std::nullopt;
    }
    std::optional<std::string_view> id;
    for (;;) {
        const auto key = string();
        if (!key || !take(':')) {
            return std::nullopt;
        }
        if (*key == "result" || *key == "error") {
            auto end = line.find_last_not_of(" \t\r");
            if (!id || end == std::string_view::npos || end <= at || line[end] != '}') {
                return std::nullopt;
            }
            return ReplyHead{*id, *key == "result"};
        }
        const auto value = string();
        if (!value || !take(',')) {
            return std::nullopt;
        }
        if (*key == "id") {
            id = value;
        } else if (*key != "jsonrpc" || *value != "2.0") {
            return std::nullopt;
        }
    }
}

}  // namespace qm::bench
