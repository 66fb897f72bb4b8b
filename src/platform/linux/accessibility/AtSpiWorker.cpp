#include "platform/linux/accessibility/AtSpiWorker.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include <atspi/atspi.h>

#include "platform/linux/GLibOwned.h"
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

// libatspi's main loop glue wakes the context whenever libdbus asks, which it
// does as it dispatches incoming messages on this very thread: every event
// then cost the loop eventfd writes, a read and another poll. Only a thread other than the one running the
// loop can find it asleep in poll, so only such a thread wakes it; the loop itself looks again at what
// remains queued before it next waits.
void wakeFromOtherThreadsOnly(DBusConnection* connection, GMainContext* context)
{
    dbus_connection_set_wakeup_main_function(
        connection,
        [](void* data) {
            auto* loopContext = static_cast<GMainContext*>(data);
            if (!g_main_context_is_owner(loopContext)) {
                g_main_context_wakeup(loopContext);
            }
        },
        g_main_context_ref(context),
        [](void* data) { g_main_context_unref(static_cast<GMainContext*>(data)); });
}

// The newest source id of `context` (ids count up per context).
guint newestSourceId(GMainContext* context)
{
    const GOwned<GSource> probe(g_idle_source_new());
    const guint id = g_source_attach(probe.get(), context);
    g_source_destroy(probe.get());
    return id;
}

// GLib takes a source's descriptors out of the poll set while it dispatches
// it and puts them back after, and each of the two writes the context's wake
// eventfd: for every message libdbus read on this thread, two writes, a read
// and one more turn of the loop. A source that may recurse is left in the
// poll set. The descriptor watches that `setUp` gives the connection glue
// only hand what is readable to libdbus, which dispatches nothing from there,
// and nothing on this thread runs the loop from inside a dispatch.
template <typename SetUp> void watchesStayPolled(GMainContext* context, SetUp setUp)
{
    const guint before = newestSourceId(context);
    setUp();
    const guint after = newestSourceId(context);
    for (guint id = before + 1; id < after; ++id) {
        GSource* source = g_main_context_find_source_by_id(context, id);
        if (source != nullptr && source->source_funcs == &g_io_watch_funcs) {
            g_source_set_can_recurse(source, TRUE);
        }
    }
}

// The callers of the worker that own the default main context (Qt's main
// thread, inside one of that loop's dispatches) and wait for the worker:
// meanwhile that loop dispatches nothing, and they cannot stop waiting while
// a connection moves.
struct OwnerWaits {
    std::mutex mutex;
    int count = 0;
};

// libatspi sets each application's connection up on the default main
// context, which Qt's main thread runs. Moving the connection to the
// worker's context frees the watches set up there, and a dispatch of one of
// them already under way on the main thread then hands libdbus a watch that
// is gone: its argument check fails and aborts the process. The default
// context's loop is held still, between two dispatches, while a connection
// moves: owned by this thread when nobody runs it, kept waiting when its
// owner waits for the worker, else parked in a source of its own until the
// move is done.
class DefaultContextHeld {
public:
    // Gives up after `wait` when the loop's thread does not come round to
    // dispatching (busy in a long callback).
    DefaultContextHeld(OwnerWaits& ownerWaits, std::chrono::milliseconds wait)
    {
        GMainContext* context = g_main_context_default();
        if (g_main_context_acquire(context)) {
            owned_ = true;
            return;
        }
        std::unique_lock owner(ownerWaits.mutex);
        if (ownerWaits.count > 0) {
            ownerWaiting_ = std::move(owner);
            return;
        }
        owner.unlock();
        park_ = std::make_shared<Park>();
        const GOwned<GSource> source(g_idle_source_new());
        g_source_set_priority(source.get(), G_PRIORITY_HIGH);
        g_source_set_callback(
            source.get(),
            [](gpointer data) -> gboolean {
                auto& park = *static_cast<std::shared_ptr<Park>*>(data);
                std::unique_lock lock(park->mutex);
                if (park->state == Park::State::asked) {
                    park->state = Park::State::parked;
                    park->changed.notify_all();
                    park->changed.wait(lock, [&] { return park->state == Park::State::released; });
                }
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Park>(park_),
            [](gpointer data) { delete static_cast<std::shared_ptr<Park>*>(data); });
        g_source_attach(source.get(), context);
        g_main_context_wakeup(context);
        std::unique_lock lock(park_->mutex);
        if (!park_->changed.wait_for(lock, wait, [this] { return park_->state == Park::State::parked; })) {
            park_->state = Park::State::released;
        }
    }
    ~DefaultContextHeld()
    {
        if (owned_) {
            g_main_context_release(g_main_context_default());
        } else if (park_) {
            {
                std::lock_guard lock(park_->mutex);
                park_->state = Park::State::released;
            }
            park_->changed.notify_all();
        }
    }
    DefaultContextHeld(const DefaultContextHeld&) = delete;
    DefaultContextHeld& operator=(const DefaultContextHeld&) = delete;

    bool held() const
    {
        if (owned_ || ownerWaiting_.owns_lock()) {
            return true;
        }
        std::lock_guard lock(park_->mutex);
        return park_->state == Park::State::parked;
    }

private:
    struct Park {
        std::mutex mutex;
        std::condition_variable changed;
        enum class State { asked, parked, released } state = State::asked;
    };
    bool owned_ = false;
    std::unique_lock<std::mutex> ownerWaiting_;
    std::shared_ptr<Park> park_;
};

// Counts the calling thread among the owners waiting while it lives, if it
// owns the default context.
class OwnerWait {
public:
    explicit OwnerWait(OwnerWaits& waits)
        : waits_(g_main_context_is_owner(g_main_context_default()) ? &waits : nullptr)
    {
        if (waits_ != nullptr) {
            std::lock_guard lock(waits_->mutex);
            ++waits_->count;
        }
    }
    // Waits for a move under way.
    ~OwnerWait()
    {
        if (waits_ != nullptr) {
            std::lock_guard lock(waits_->mutex);
            --waits_->count;
        }
    }
    OwnerWait(const OwnerWait&) = delete;
    OwnerWait& operator=(const OwnerWait&) = delete;

private:
    OwnerWaits* waits_;
};

// How long a move waits for Qt's main thread to come round to its loop.
constexpr std::chrono::milliseconds mainLoopWait{100};

}  // namespace

// What the thread and the object share: the thread keeps it as long as it
// runs, so the object may go first.
struct AtSpiWorker::Core {
    const GOwned<GMainContext> context{g_main_context_new()};
    const GOwned<GMainLoop> loop{g_main_loop_new(context.get(), FALSE)};
    std::thread::id threadId;
    std::mutex mutex;
    std::condition_variable started;
    bool ready = false;
    std::deque<Task> queue;
    bool wakePending = false;
    // Worker thread only.
    bool runningTask = false;
    // The connection data that says which context a connection was moved to.
    static inline dbus_int32_t adoptedSlot = -1;
    OwnerWaits ownerWaits;

    // Moves each application's own connection onto this context (a no-op
    // for those already here).
    void adoptApplicationConnections()
    {
        const auto desktop = GObjectRef<AtspiAccessible>::adopt(atspi_get_desktop(0));
        if (!desktop) {
            return;
        }
        const GPtrArray* children = desktop.get()->children;
        for (guint i = 0; children != nullptr && i < children->len; ++i) {
            const auto* application = static_cast<AtspiAccessible*>(g_ptr_array_index(children, i));
            if (application == nullptr || application->parent.app == nullptr ||
                application->parent.app->bus == nullptr) {
                continue;
            }
            DBusConnection* connection = application->parent.app->bus;
            // Marked once moved: the move itself takes a process-wide lock
            // and counts a reference it never gives back.
            if (dbus_connection_get_data(connection, adoptedSlot) == context.get()) {
                continue;
            }
            // Moved on a later turn when the main thread's loop is busy.
            const DefaultContextHeld mainLoopStill(ownerWaits, mainLoopWait);
            if (!mainLoopStill.held()) {
                continue;
            }
            watchesStayPolled(context.get(),
                              [&] { atspi_dbus_connection_setup_with_g_main(connection, context.get()); });
            wakeFromOtherThreadsOnly(connection, context.get());
            dbus_connection_set_data(connection, adoptedSlot, context.get(), nullptr);
            // What the other thread read before the move waits here now.
            if (dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS) {
                g_main_context_wakeup(context.get());
            }
        }
    }

    // A source whose only work is its prepare, run before each poll of the
    // loop: a connection opened while the last events were dispatched is
    // moved before the loop next waits.
    struct AdoptingSource {
        GSource source;
        Core* core;
    };
    void watchForNewConnections()
    {
        static GSourceFuncs funcs = {
            [](GSource* source, gint* timeout) -> gboolean {
                *timeout = -1;
                reinterpret_cast<AdoptingSource*>(source)->core->adoptApplicationConnections();
                return FALSE;
            },
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
        };
        const GOwned<GSource> source(g_source_new(&funcs, sizeof(AdoptingSource)));
        reinterpret_cast<AdoptingSource*>(source.get())->core = this;
        g_source_set_priority(source.get(), G_PRIORITY_HIGH);
        g_source_attach(source.get(), context.get());
    }

    void drain()
    {
        for (;;) {
            std::deque<Task> tasks;
            {
                std::lock_guard lock(mutex);
                tasks.swap(queue);
                wakePending = false;
            }
            if (tasks.empty()) {
                return;
            }
            for (auto& task : tasks) {
                adoptApplicationConnections();
                runningTask = true;
                task();
                runningTask = false;
            }
        }
    }

    void post(Task task)
    {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(task));
            wake = !wakePending;
            wakePending = true;
        }
        if (wake) {
            // An idle source rather than g_main_context_invoke, which would run
            // the work at once when posted from the worker itself (from inside
            // an event that arrived during a call).
            const GOwned<GSource> source(g_idle_source_new());
            g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
            g_source_set_callback(
                source.get(),
                [](gpointer data) -> gboolean {
                    static_cast<Core*>(data)->drain();
                    return G_SOURCE_REMOVE;
                },
                this, nullptr);
            g_source_attach(source.get(), context.get());
        }
    }

    static void main(std::shared_ptr<Core> core)
    {
        ThreadName::setCurrent("com.quillmarker.app.accessibility");
        g_main_context_push_thread_default(core->context.get());
        // Connects once per process; a later worker moves the connection's
        // dispatch onto its own context.
        atspi_init();
        // libatspi moves its connection without asking whether it has one,
        // and libdbus ends the process on none: where its bus is gone (the
        // session that started it ended) there is nothing to move.
        if (DBusConnection* bus = atspi_get_a11y_bus()) {
            {
                // The bus's connection was set up on the default context too.
                const DefaultContextHeld mainLoopStill(core->ownerWaits, mainLoopWait);
                watchesStayPolled(core->context.get(), [&] { atspi_set_main_context(core->context.get()); });
            }
            wakeFromOtherThreadsOnly(bus, core->context.get());
        }
        dbus_connection_allocate_data_slot(&adoptedSlot);
        core->watchForNewConnections();
        {
            std::lock_guard lock(core->mutex);
            core->threadId = std::this_thread::get_id();
            core->ready = true;
        }
        core->started.notify_all();
        g_main_loop_run(core->loop.get());
        core->drain();
        g_main_context_pop_thread_default(core->context.get());
    }
};

AtSpiWorker::AtSpiWorker() : core_(std::make_shared<Core>())
{
    const OwnerWait owner(core_->ownerWaits);
    thread_ = std::thread(&Core::main, core_);
    std::unique_lock lock(core_->mutex);
    core_->started.wait(lock, [this] { return core_->ready; });
}

AtSpiWorker::~AtSpiWorker()
{
    core_->post([core = core_.get()] { g_main_loop_quit(core->loop.get()); });
    if (isWorkerThread()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

bool AtSpiWorker::isWorkerThread() const
{
    return std::this_thread::get_id() == core_->threadId;
}

bool AtSpiWorker::isRunningTask() const
{
    return core_->runningTask;
}

void AtSpiWorker::post(Task task)
{
    core_->post(std::move(task));
}

bool AtSpiWorker::run(Task task, std::chrono::milliseconds wait)
{
    if (isWorkerThread()) {
        task();
        return true;
    }
    const OwnerWait owner(core_->ownerWaits);
    auto handoff = std::make_shared<Handoff>();
    post([handoff, task = std::move(task)] {
        {
            std::lock_guard lock(handoff->mutex);
            if (handoff->state == Handoff::State::abandoned) {
                return;
            }
            handoff->state = Handoff::State::running;
        }
        task();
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
