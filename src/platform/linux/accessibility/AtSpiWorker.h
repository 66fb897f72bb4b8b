#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace qm {

// The one thread that talks to the accessibility bus. libatspi keeps its
// connection, its timeout and its event dispatch process-wide and expects
// one main context, so every call and every event runs here, on a GLib main
// context of the thread's own (not the default one, which Qt's thread owns).
// Callers wait for their work with a deadline, so an application that does
// not answer never holds them longer than they allow.
class AtSpiWorker {
public:
    using Task = std::function<void()>;

    // Starts the thread and connects to the accessibility bus there.
    AtSpiWorker();
    ~AtSpiWorker();
    AtSpiWorker(const AtSpiWorker&) = delete;
    AtSpiWorker& operator=(const AtSpiWorker&) = delete;

    // Runs `task` on the worker and waits for it at most `wait`; true when it
    // ran to its end in time. A task still queued when the wait ends is
    // dropped; one already running finishes unobserved, so it must own what
    // it touches. On the worker thread itself the task runs at once.
    bool run(const std::shared_ptr<Task>& task, std::chrono::milliseconds wait);
    bool run(Task task, std::chrono::milliseconds wait);

    // Queues `task` after the work already queued. Any thread.
    void post(Task task);

    bool isWorkerThread() const { return std::this_thread::get_id() == threadId_; }

private:
    void main();
    void drain();

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::thread::id threadId_;
    std::mutex mutex_;
    std::condition_variable started_;
    bool ready_ = false;
    std::deque<Task> queue_;
    bool wakePending_ = false;
};

}  // namespace qm
