#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "support/ProgramStateProbe.h"
#include "support/TempDir.h"

namespace qm::test {

// One run of the executable with a private home, its standard input a pipe
// the test writes, its output collected. Without a display, or on Qt's
// offscreen display (the program then runs as with a screen). While it waits,
// the test's own Qt events are handled, so servers the test runs answer.
class ProgramRun {
public:
    enum class Display { none, offscreen };

    using Environment = std::vector<std::pair<std::string, std::string>>;

    ProgramRun(const std::string& executable, const TempDir& home, std::vector<std::string> arguments,
               Display display = Display::none, const Environment& environment = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    void type(const std::string& text);
    void closeInput();
    void signal(int number);

    // Reads output until `fragment` shows up at or after `from` (true) or `limit` passes.
    bool waitForOutput(const std::string& fragment,
                       std::chrono::milliseconds limit = std::chrono::seconds(20), std::size_t from = 0);

    // Asks the program's state over the session bus the test runs (a
    // PrivateSessionBus) until `condition` holds (true) or `limit` passes;
    // output is read and the test's own Qt events handled meanwhile.
    bool waitUntil(const ProgramStateProbe::Condition& condition,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The last state asked, for a failure's message.
    std::string lastState() const { return probe_ ? probe_->last() : "(not asked)"; }

    // The exit status once the process ended within `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }

private:
    bool exited();
    bool readSome(std::chrono::milliseconds limit);
    // The test's own Qt events, when it has a Qt application.
    static void handleTestEvents();

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string output_;
    std::optional<int> status_;
    std::optional<ProgramStateProbe> probe_;
};

}  // namespace qm::test
