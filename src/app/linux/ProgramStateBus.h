#pragma once

#include <memory>

#include <QDBusConnection>

#include "app/ProgramState.h"

namespace qm {

class AppComposition;

// The program's state (ProgramState) on the session bus, for tests and
// scripts: the name com.quillmarker.app (when no other copy of the program
// holds it on this bus), the object /com/quillmarker/State, the interface
// com.quillmarker.State with one method, Get, which returns the state as a
// JSON string:
//
//   gdbus call --session --dest com.quillmarker.app
//     --object-path /com/quillmarker/State --method com.quillmarker.State.Get
//
// (one command line).
//
// Calls are answered on the main thread, from memory. Build it on the main
// thread; it leaves the bus with the object.
class ProgramStateBus {
public:
    static constexpr const char* serviceName = "com.quillmarker.app";
    static constexpr const char* objectPath = "/com/quillmarker/State";
    static constexpr const char* interfaceName = "com.quillmarker.State";

    // Registers `state` on `bus`. A bus that is not connected, or whose
    // object path is taken, is logged once; the object then answers nobody.
    ProgramStateBus(QDBusConnection bus, ProgramState state);
    ~ProgramStateBus();
    ProgramStateBus(const ProgramStateBus&) = delete;
    ProgramStateBus& operator=(const ProgramStateBus&) = delete;

    // The running program's state on its session bus: read from `app`, on
    // `desktop` as the program chose it at start.
    static std::unique_ptr<ProgramStateBus> publish(AppComposition& app, ProgramState::Desktop desktop);

private:
    class Object;

    QDBusConnection bus_;
    std::unique_ptr<Object> object_;
    bool registered_ = false;
    bool named_ = false;
};

}  // namespace qm
