#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/OutputReader.h"
#include "support/ProgramStateProbe.h"

namespace qm::test {

// The program started as a person starts it, its output read line by line
// and its state asked over the session bus the environment names as it
// starts (ProgramStateProbe): a test waits on the states it reports and on
// what landed, its log only read for a failure's message.
class RunningQuillmarker : public OutputReader {
public:
    // `argv` is the executable and its arguments, or a program that execs it.
    explicit RunningQuillmarker(std::vector<std::string> argv);

    // Waits until the state holds `condition` (true) or `limit` (longer on a
    // slower build) passes; the output is read meanwhile, and what was
    // written by the time the state was read is in output() on return.
    bool waitUntil(const ProgramStateProbe::Condition& condition,
                   std::chrono::milliseconds limit = std::chrono::seconds(15));
    // The state now; nothing while the program does not answer.
    std::optional<ProgramStateProbe::State> state() { return probe_.read(); }
    // The last state read and the output so far, for a failure's message.
    std::string describe();

private:
    ProgramStateProbe probe_;
};

}  // namespace qm::test
