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
    return "state: " + probe_.last() + "\noutput:\n" + output();
}

}  // namespace qm::test
