#pragma once

#include <functional>
#include <string>
#include <thread>

class QString;

namespace qm {

// The X server went away under the running program (a logout, a killed
// server). Qt ends the process itself as soon as its event processing finds
// its connection broken: exit(1) from inside that processing, while the
// program's threads still run and use what the exit handlers destroy. So
// whoever notices first (the keyboard's own connection, or Qt's) ends the
// program here: what must outlive it is kept, one line says the display is
// gone, and the process ends at once with status 0. Its windows cannot be
// closed without a server, and nothing else is waited for.
class DisplayLoss {
public:
    // `keep` writes what must outlive the process, within a bounded time, and
    // returns what it kept as sentences that end the log line (empty for
    // nothing); it runs at most once, on the main thread. Build it on the
    // main thread, after the QApplication; one at a time.
    explicit DisplayLoss(std::function<std::string()> keep);
    ~DisplayLoss();
    DisplayLoss(const DisplayLoss&) = delete;
    DisplayLoss& operator=(const DisplayLoss&) = delete;

    // The display is gone: keeps, says so and ends the process. Main thread;
    // a call while it is ending (from `keep`) returns.
    void end();

    // For the program's Qt message handler: true for Qt's own lines saying
    // that its X connection broke, which the program says in its own words
    // (on the main thread, by ending here).
    static bool takeQtMessage(const QString& message);

private:
    static void atExit();

    std::function<std::string()> keep_;
    std::thread::id mainThread_;
    bool ending_ = false;
};

}  // namespace qm
