#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace qm {

// The one thread that talks to the accessibility bus. libatspi keeps its
// connection, its timeout and its event dispatch process-wide and expects
// one main context, so every call and every event runs here, on a GLib main
// context of the thread's own (not the default one, which Qt's thread owns).
// Callers wait for their work with a deadline, so an application that does
// not answer never holds them longer than they allow.
//
// libatspi also opens a connection of its own to each application that offers
// one (GTK's do), and puts it on the default main context, which Qt's main
// thread runs: that thread would now and then read the reply a call here waits
// for, and the call sit out its whole timeout. The worker moves every such
// connection onto its own context before each turn of its loop and before
// each task.
class AtSpiWorker {
public:
    using Task = std::function<void()>;

    // Starts the thread and connects to the accessibility bus there.
    AtSpiWorker();
    // Stops the thread after the work already queued. Destroyed on the
    // worker itself (by the last task that held it), the thread ends on its
    // own.
    ~AtSpiWorker();
    AtSpiWorker(const AtSpiWorker&) = delete;
    AtSpiWorker& operator=(const AtSpiWorker&) = delete;

    // Runs `task` on the worker and waits for it at most `wait`; true when it
    // ran to its end in time. A task still queued when the wait ends is
    // dropped; one already running finishes unobserved, so it must own what
    // it touches. On the worker thread itself the task runs at once.
    bool run(Task task, std::chrono::milliseconds wait);

    // Queues `task` after the work already queued. Any thread.
    void post(Task task);

    bool isWorkerThread() const;
    // On the worker: whether one of the queued tasks is under way (else the
    // thread is between them, in its loop's own dispatch).
    bool isRunningTask() const;

private:
    struct Core;

    std::shared_ptr<Core> core_;
    std::thread thread_;
};

}  // namespace qm
