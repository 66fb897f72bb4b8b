#pragma once

#include <chrono>
#include <string>

namespace qm::test {

// Lines from a descriptor another process writes to, taken as they come;
// what arrived after a line waits for the next call.
class LineReader {
public:
    explicit LineReader(int fd = -1) : fd_(fd) {}

    // The next whole line without its line feed; empty when none came within
    // `timeout` or the writer is gone.
    std::string next(std::chrono::milliseconds timeout);

private:
    int fd_;
    std::string pending_;
};

}  // namespace qm::test
