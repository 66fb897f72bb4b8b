#include "platform/linux/accessibility/AtSpiWorker.h"

#include <atomic>

#include <atspi/atspi.h>

#include "platform/runtime/ThreadName.h"

namespace qm {
namespace {

struct Handoff {
    std::mutex mutex;
    std::condition_variable done;
    // queued → running → finished, or queued → abandoned by a caller that
    // stopped waiting.
    enum class State { queued, running, finished, abandoned } state = State::queued;
};

}  // namespace

AtSpiWorker::AtSpiWorker()
{
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { main(); });
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return ready_; });
}

AtSpiWorker::~AtSpiWorker()
{
    post([this] { g_main_loop_quit(loop_); });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void AtSpiWorker::main()
{
    ThreadName::setCurrent("com.quillmarker.app.accessibility");
    g_main_context_push_thread_default(context_);
    // Connects once per process; a later worker moves the connection's
    // dispatch onto its own context.
    atspi_init();
    atspi_set_main_context(context_);
    {
        std::lock_guard lock(mutex_);
        threadId_ = std::this_thread::get_id();
        ready_ = true;
    }
    started_.notify_all();
    g_main_loop_run(loop_);
    drain();
    g_main_context_pop_thread_default(context_);
}

void AtSpiWorker::drain()
{
    for (;;) {
        std::deque<Task> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(queue_);
            wakePending_ = false;
        }
        if (tasks.empty()) {
            return;
        }
        for (auto& task : tasks) {
            task();
        }
    }
}

void AtSpiWorker::post(Task task)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        wake = !wakePending_;
        wakePending_ = true;
    }
    if (wake) {
        // An idle source rather than g_main_context_invoke, which would run
        // the work at once when posted from the worker itself (from inside an
        // event that arrived during a call).
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                static_cast<AtSpiWorker*>(data)->drain();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(source, context_);
        g_source_unref(source);
    }
}

bool AtSpiWorker::run(Task task, std::chrono::milliseconds wait)
{
    return run(std::make_shared<Task>(std::move(task)), wait);
}

bool AtSpiWorker::run(const std::shared_ptr<Task>& task, std::chrono::milliseconds wait)
{
    if (isWorkerThread()) {
        (*task)();
        return true;
    }
    auto handoff = std::make_shared<Handoff>();
    post([handoff, task] {
        {
            std::lock_guard lock(handoff->mutex);
            if (handoff->state == Handoff::State::abandoned) {
                return;
            }
            handoff->state = Handoff::State::running;
        }
        (*task)();
        {
            std::lock_guard lock(handoff->mutex);
            handoff->state = Handoff::State::finished;
        }
        handoff->done.notify_all();
    });
    std::unique_lock lock(handoff->mutex);
    if (handoff->done.wait_for(lock, wait, [&] { return handoff->state == Handoff::State::finished; })) {
        return true;
    }
    if (handoff->state == Handoff::State::queued) {
        handoff->state = Handoff::State::abandoned;
    }
    return false;
}

}  // namespace qm
