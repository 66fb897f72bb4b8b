#pragma once

#include <chrono>
#include <cstddef>

namespace qm {

// What one MCP client may hold of the server. Crossing a limit is logged and
// closes that connection; the in-flight count and the unread reply bytes only
// pause reading.
struct MCPServerLimits {
    // Longest request line, "\n" not counted.
    std::size_t maxLineBytes = 1024 * 1024;
    // Longest authentication line; judged once this many bytes came without "\n".
    std::size_t maxAuthLineBytes = 1024;
    // A connection that has not authenticated this long after it was
    // accepted is closed: a client that has the token sends it at once.
    std::chrono::milliseconds unauthenticatedIdle{2'000};
    // How long a started authentication line may wait for the rest of it.
    std::chrono::milliseconds authLineDeadline{1'000};
    // Authenticated connections; one more is turned away after its token.
    std::size_t maxConnections = 64;
    // Connections that have not authenticated yet have a budget of their own,
    // so that they never crowd out the owner's clients. While it is full, no
    // connection is accepted: newcomers wait in the kernel's backlog, which
    // costs a client that sends its token nothing but a moment.
    std::size_t maxUnauthenticated = 32;
    // While that budget is full, a connection that has sent not a byte this
    // long after its accept is closed to let the ones behind it in: a client
    // that has the token sends it with the connect.
    std::chrono::milliseconds silentWhileFull{400};
    // Connections turned away are logged at most once in this long, with a count.
    std::chrono::milliseconds refusalLogInterval{1'000};
    // Requests handed to the handler and not yet answered; reading waits beyond it.
    std::size_t maxInFlight = 32;
    // Reply bytes queued for one connection and not yet written: beyond it
    // reading waits, and a client that then takes none of them for
    // `unreadDeadline` is closed. A client that reads gets every reply whole,
    // one larger than this too.
    std::size_t maxOutboundBytes = 8 * 1024 * 1024;
    std::chrono::milliseconds unreadDeadline{10'000};
    // After the peer ended its side, how long the replies still owed may take.
    std::chrono::milliseconds drainAfterEof{5'000};
};

}  // namespace qm
