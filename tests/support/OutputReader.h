#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LineReader.h"

namespace qm::test {

// A program whose standard output and error the test reads line by line.
// Stopped with the object.
class OutputReader {
public:
    explicit OutputReader(std::vector<std::string> argv);
    ~OutputReader();
    OutputReader(const OutputReader&) = delete;
    OutputReader& operator=(const OutputReader&) = delete;

    // Reads lines until one contains `fragment` (true) or the time (longer
    // on a slower build) is up.
    bool waitFor(const std::string& fragment, std::chrono::milliseconds limit = std::chrono::seconds(15));
    // Reads whatever comes for `period`.
    void drain(std::chrono::milliseconds period);
    // Reads what the program wrote before it ended.
    void readRest();
    // Reads the lines written so far, waiting for none.
    void readWritten();
    // Waits for the program to end on its own (waitpid's status).
    std::optional<int> waitForExit(std::chrono::milliseconds limit) { return process_.waitForExit(limit); }
    // Asks the program to end (SIGTERM); its last lines can still be read.
    void terminate();
    pid_t pid() const { return process_.pid(); }

    const std::string& output() const { return output_; }
    const std::string& lastLine() const { return last_; }

private:
    // The next line, noted; empty when none came within `timeout`.
    std::string nextLine(std::chrono::milliseconds timeout);

    ChildProcess process_;
    LineReader lines_;
    int fd_ = -1;
    std::string output_;
    std::string last_;
};

}  // namespace qm::test
