/*
 * Gathers bytes from the descriptor into pending_ until a line feed is there, with one deadline
 * for the whole call so several partial reads cannot stretch the wait; bytes after the first line
 * stay buffered for the next call.
 */
#include "support/LineReader.h"

#include <poll.h>
#include <unistd.h>

namespace qm::test {

std::string LineReader::next(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pending_.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{fd_, POLLIN, 0};
        // The remainder is checked before poll because a negative poll timeout would block with no
        // limit; an empty line in the stream also comes back empty, like a timeout.
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            return {};
        }
        char buffer[4096];
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got <= 0) {
            return {};
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
    const auto end = pending_.find('\n');
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return line;
}

}  // namespace qm::test
