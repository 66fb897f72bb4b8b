#include "support/RunningQuillmarker.h"

namespace qm::test {

using namespace std::chrono_literals;

RunningQuillmarker::RunningQuillmarker(std::vector<std::string> argv) : OutputReader(std::move(argv)) {}

bool RunningQuillmarker::waitUntil(const ProgramStateProbe::Condition& condition,
                                   std::chrono::milliseconds limit)
{
    // The program's output is read while it is waited for: a full pipe
    // would stop it. What it wrote before the state was reached is read
    // too, for a test that looks at how it got there.
    const bool reached = probe_.waitUntil(condition, limit, [this] { drain(20ms); });
    readWritten();
    return reached;
}

std::string RunningQuillmarker::describe()
{
    drain(100ms);
    // Asked again: the last state a wait read may be from the program's
    // start, long before the failure this describes.
    const std::string readBefore = probe_.last();
    const bool answered = probe_.read(1s).has_value();
    std::string state = "state: " + probe_.last();
    if (!answered) {
        state += "\nlast state read: " + readBefore;
    }
    return state + "\noutput:\n" + output();
}

}  // namespace qm::test
