#include "platform/qt/runtime/QtMainLoop.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace qm {

// Lives on the main thread: one posted event type and one precise timer, both
// leading to QtMainLoop::runTurn.
class QtMainLoop::Waker final : public QObject {
public:
    static QEvent::Type turnEventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    explicit Waker(QtMainLoop& loop) : loop_(loop)
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { loop_.runTurn(); });
    }

    void armIn(std::chrono::milliseconds delay)
    {
        const int milliseconds = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
            std::max<std::chrono::milliseconds::rep>(delay.count(), 0), 24 * 3600 * 1000));
        timer_.start(milliseconds);
    }
    void disarm() { timer_.stop(); }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == turnEventType()) {
            loop_.runTurn();
            return true;
        }
        return QObject::event(event);
    }

private:
    QtMainLoop& loop_;
    QTimer timer_;
};

QtMainLoop::QtMainLoop() : mainThread_(std::this_thread::get_id())
{
    if (QCoreApplication::instance() == nullptr ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        throw std::logic_error("QtMainLoop: build it on the Qt application's thread, after the application");
    }
    waker_ = std::make_unique<Waker>(*this);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     waker_.get(), [this] {
                         if (!std::exchange(wakeDeferred_, false)) {
                             return;
                         }
                         std::lock_guard lock(mutex_);
                         if (!ready_.empty() && !turnRequested_) {
                             turnRequested_ = true;
                             QCoreApplication::postEvent(waker_.get(), new QEvent(Waker::turnEventType()));
                         }
                     });
}

QtMainLoop::~QtMainLoop()
{
    // The waker goes first, with the events posted to it; the queued tasks'
    // captures are released with the queues, outside the lock.
    waker_.reset();
    std::deque<Entry> ready;
    std::map<DueKey, Entry> delayed;
    {
        std::lock_guard lock(mutex_);
        ready.swap(ready_);
        delayed.swap(delayed_);
    }
}

void QtMainLoop::post(Task task)
{
    std::lock_guard lock(mutex_);
    ready_.push_back(Entry{std::move(task), nullptr});
    requestTurnLocked();
}

ScheduledTask QtMainLoop::postAfter(double seconds, Task task)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const double delay = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e9) : (seconds > 0 ? 1e9 : 0.0);
    const auto due = SteadyClock::now() +
                     std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(delay));
    std::lock_guard lock(mutex_);
    delayed_.emplace(DueKey{due, nextSequence_++}, Entry{std::move(task), cancelled});
    // The timer is the main thread's: the turn re-arms it for the new earliest task.
    requestTurnLocked();
    return ScheduledTask(cancelled);
}

bool QtMainLoop::isMainThread() const
{
    return std::this_thread::get_id() == mainThread_;
}

std::size_t QtMainLoop::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return ready_.size() +
           static_cast<std::size_t>(std::count_if(delayed_.begin(), delayed_.end(), [](const auto& item) {
               return !item.second.cancelled->load();
           }));
}

void QtMainLoop::requestTurnLocked()
{
    if (turnRequested_) {
        return;
    }
    // A task of the turn under way posting more: that turn takes it before
    // it ends, with no wake of the loop (each key brings a few such posts).
    // A task that then runs an event loop of its own (a modal alert) gets
    // the wake once that loop is about to wait; from inside that loop, posts
    // come from a deeper level and wake it as usual.
    if (isMainThread() && turnLoopLevel_ >= 0 && QThread::currentThread()->loopLevel() == turnLoopLevel_) {
        wakeDeferred_ = true;
        return;
    }
    turnRequested_ = true;
    QCoreApplication::postEvent(waker_.get(), new QEvent(Waker::turnEventType()));
}

std::optional<QtMainLoop::Entry> QtMainLoop::takeNext(SteadyClock::time_point now,
                                                      std::vector<Entry>& garbage)
{
    std::lock_guard lock(mutex_);
    if (!ready_.empty()) {
        Entry entry = std::move(ready_.front());
        ready_.pop_front();
        return entry;
    }
    while (!delayed_.empty() && delayed_.begin()->second.cancelled->load()) {
        garbage.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
    }
    if (delayed_.empty() || delayed_.begin()->first.first > now) {
        return std::nullopt;
    }
    Entry entry = std::move(delayed_.begin()->second);
    delayed_.erase(delayed_.begin());
    return entry;
}

void QtMainLoop::runTurn()
{
    {
        std::lock_guard lock(mutex_);
        turnRequested_ = false;
    }
    const auto now = SteadyClock::now();
    bool workLeft = true;
    {
        // Restored on the way out, also when a task throws; a turn run from
        // a task's own event loop restores the outer one's level.
        struct LevelKept {
            int& level;
            int outer;
            ~LevelKept() { level = outer; }
        } const kept{turnLoopLevel_, std::exchange(turnLoopLevel_, QThread::currentThread()->loopLevel())};
        for (std::size_t ran = 0; ran < tasksPerTurn; ++ran) {
            std::vector<Entry> garbage;
            auto entry = takeNext(now, garbage);
            garbage.clear();
            if (!entry) {
                workLeft = false;
                wakeDeferred_ = false;
                break;
            }
            // Cancelled between being taken and being run: it must still never run.
            if (entry->cancelled && entry->cancelled->load()) {
                continue;
            }
            if (entry->task) {
                entry->task();
            }
        }
    }
    if (workLeft) {
        // Let Qt handle input and painting first, then carry on.
        std::lock_guard lock(mutex_);
        requestTurnLocked();
    }
    armTimer();
}

void QtMainLoop::armTimer()
{
    std::optional<SteadyClock::time_point> earliest;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, entry] : delayed_) {
            if (!entry.cancelled->load()) {
                earliest = key.first;
                break;
            }
        }
    }
    if (!earliest) {
        waker_->disarm();
        return;
    }
    // Rounded up: a timer that fires a little early would only find nothing due.
    const auto wait = *earliest - SteadyClock::now();
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait);
    waker_->armIn(milliseconds);
}

}  // namespace qm
