#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

typedef struct _GDBusConnection GDBusConnection;

namespace qm::test {

// Asks the running program for its state over a session bus (the program's
// ProgramStateBus: com.quillmarker.app, /com/quillmarker/State,
// com.quillmarker.State.Get, a JSON text), as a script would, and waits for
// a state: a test waits on what the program is in, never on how its log
// words it. Calls block the calling thread only (GDBus, no main loop), so a
// test may ask a program in its own process from a thread of its own.
class ProgramStateProbe {
public:
    using State = nlohmann::json;
    using Condition = std::function<bool(const State&)>;

    // The bus at `address`; by default the session bus the environment names
    // now (the one a program started next will use). Throws
    // std::runtime_error when it cannot connect.
    explicit ProgramStateProbe(std::optional<std::string> address = std::nullopt);
    ~ProgramStateProbe();
    ProgramStateProbe(const ProgramStateProbe&) = delete;
    ProgramStateProbe& operator=(const ProgramStateProbe&) = delete;

    // The state now; nothing while no program answers (not up yet, gone, or
    // its main thread did not answer within `limit`).
    std::optional<State> read(std::chrono::milliseconds limit = std::chrono::seconds(5));

    // Asks again and again until `holds` is true of the state (true), or
    // `limit` (longer on a slower build) passes (false). Between two asks it
    // calls `meanwhile` (a test reads the program's output there), else
    // pauses for 20 ms.
    bool waitUntil(const Condition& holds, std::chrono::milliseconds limit = std::chrono::seconds(15),
                   const std::function<void()>& meanwhile = {});

    // The last state read, or why there was none: for a failure's message.
    const std::string& last() const { return last_; }
    // The last state read; nothing before the first answer.
    const std::optional<State>& lastState() const { return lastState_; }

private:
    GDBusConnection* bus_ = nullptr;
    std::string last_ = "(not asked yet)";
    std::optional<State> lastState_;
};

// Conditions on the state, for waitUntil.
namespace programState {

// The keyboard tap runs.
bool tapRuns(const ProgramStateProbe::State& state);
// A capture is open in the overlay (for `target`, when given).
ProgramStateProbe::Condition captureOpen(std::optional<std::string> target = std::nullopt);
// Nothing is opening for a trigger and no capture is open.
bool noCapture(const ProgramStateProbe::State& state);
// The application the program sees in front has `bundleIdentifier`.
ProgramStateProbe::Condition frontmost(std::string bundleIdentifier);

}  // namespace programState

}  // namespace qm::test
