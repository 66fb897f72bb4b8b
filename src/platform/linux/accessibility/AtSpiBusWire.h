#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The bus's wire format for a connection that only subscribes to signals and
// hears them: the calls to the bus daemon it makes, and the headers of the
// messages that come, read in place. libdbus builds, checks and allocates a
// message object for every message, arguments and all, which costs more than
// the read of the socket for a signal that is only looked at for its sender,
// path and name. The bus daemon has checked every message it passes on; a
// message that does not read as one ends the stream all the same.
class AtSpiBusWire {
public:
    enum class Type : std::uint8_t { invalid = 0, methodCall = 1, methodReturn = 2, error = 3, signal = 4 };

    // A message's header. The views point into the reader's buffer and hold
    // until the next call of next(), append() or space().
    struct Header {
        Type type = Type::invalid;
        std::uint32_t serial = 0;
        // The call a return or an error answers (0: none).
        std::uint32_t replySerial = 0;
        std::string_view sender;
        std::string_view path;
        std::string_view interface;
        std::string_view member;
    };

    enum class Next {
        // `header` holds the next message's; the message is taken.
        message,
        // No whole message yet: read more.
        incomplete,
        // The bytes are no message: nothing more can be read from the stream.
        broken,
    };

    // A call of the bus daemon's `member` (AddMatch, RemoveMatch) with one
    // string argument, ready to be written; with `noReply`, the daemon sends
    // no answer.
    static std::string daemonCall(std::uint32_t serial, std::string_view member, std::string_view argument,
                                  bool noReply);

    // Room for at least `bytes` more read from the socket; commit() says how
    // many were.
    char* space(std::size_t bytes);
    std::size_t spaceLeft() const { return buffer_.size() - end_; }
    void commit(std::size_t bytes) { end_ += bytes; }
    // Bytes from elsewhere (tests).
    void append(std::string_view bytes);

    // The next whole message's header. A message whose header holds a field
    // this reader cannot read whole is still taken, as one of type invalid.
    Next next(Header& header);

private:
    std::vector<char> buffer_;
    // The bytes not yet taken: [begin_, end_).
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace qm
