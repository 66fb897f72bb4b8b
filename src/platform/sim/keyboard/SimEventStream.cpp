/*
 * Routes key events through two tap chains to the frontmost application of the simulated desktop.
 * Each send holds a recursive stream mutex, takes up pending tap changes, dispatches through the
 * hardware chain (for hardware entry only) and then the session chain, and delivers and logs what
 * no tap swallowed. Blocks queued through performAfterEvent run after that, still under the mutex.
 * Tap creation first checks the desktop state.
 */
#include "platform/sim/keyboard/SimEventStream.h"

#include <functional>

#include "platform/keyboard/AfterKeyWork.h"
#include "platform/keyboard/ChainedEventTap.h"
#include "platform/keyboard/KeyTapChain.h"
#include "platform/sim/desktop/SimDesktopState.h"
#include "platform/sim/keyboard/SimKeyResponder.h"
#include "platform/sim/keyboard/SimTapRecovery.h"

namespace qm {

SimEventStream::SimEventStream(std::shared_ptr<SimDesktopState> state, std::int32_t ownPid)
    : state_(std::move(state)), ownPid_(ownPid),
      hardwareTaps_(std::make_shared<KeyTapChain>([this] { applyTapChanges(); })),
      sessionTaps_(std::make_shared<KeyTapChain>([this] { applyTapChanges(); }))
{
}

SimEventStream::~SimEventStream()
{
    // Taps dropped later change nothing here.
    hardwareTaps_->detach();
    sessionTaps_->detach();
}

const std::shared_ptr<KeyTapChain>& SimEventStream::taps(SimTapLevel level) const
{
    return level == SimTapLevel::hardware ? hardwareTaps_ : sessionTaps_;
}

void SimEventStream::applyTapChanges()
{
    // Never waits: the thread sending an event may be the one that waits for this one.
    std::unique_lock stream(streamMutex_, std::try_to_lock);
    // A thread that is already sending takes the recursive mutex again and applies the changes at
    // once. If another thread is sending, the changes are not lost: that thread's send, or any
    // later send or tapCount, applies them before dispatching.
    if (stream) {
        hardwareTaps_->applyChanges();
        sessionTaps_->applyChanges();
    }
}

std::shared_ptr<EventTap> SimEventStream::createTap(EventTap::Placement placement, EventTap::Options options,
                                                    EventMask eventsOfInterest, EventTap::Callback callback)
{
    return createTapAt(SimTapLevel::session, placement, options, eventsOfInterest, std::move(callback));
}

std::shared_ptr<EventTap> SimEventStream::createTapAt(SimTapLevel level, EventTap::Placement placement,
                                                      EventTap::Options options, EventMask eventsOfInterest,
                                                      EventTap::Callback callback)
{
    {
        const auto lock = state_->lock();
        // Returns nullptr when the desktop is gone, the process lacks trust, a test set creation
        // to fail, or the callback is empty. The desktop lock is released before the tap is built.
        if (!state_->isAlive() || !state_->isTrusted() || creationFails_.load() || !callback) {
            return nullptr;
        }
    }
    return ChainedEventTap::create(taps(level), placement, options, eventsOfInterest, std::move(callback));
}

std::unique_ptr<SwitchedOffTapRecovery> SimEventStream::makeTapRecovery(MainLoop& mainLoop,
                                                                        SwitchedOffTapRecovery::Hops hops)
{
    return std::make_unique<SimTapRecovery>(mainLoop, std::move(hops));
}

void SimEventStream::post(KeyEvent event)
{
    postAt(SimTapLevel::hardware, std::move(event));
}

void SimEventStream::postAt(SimTapLevel level, KeyEvent event)
{
    // Posts are tagged with the program's own source data and pid. sendFromKeyboard passes its
    // event on untouched.
    event.setSourceUserData(KeyEvent::ourSourceUserData);
    event.setSourcePid(ownPid_);
    send(event, level);
}

void SimEventStream::sendFromKeyboard(const KeyEvent& event)
{
    send(event, SimTapLevel::hardware);
}

void SimEventStream::performAfterEvent(std::function<void()> block)
{
    AfterKeyWork::perform(this, std::move(block));
}

void SimEventStream::send(const KeyEvent& event, SimTapLevel entry)
{
    // The blocks run before the stream is free for the next event, so work
    // they hand on keeps the order of the events, whichever thread sent them.
    std::lock_guard stream(streamMutex_);
    // Taking up changes first means a tap added or removed before this event is honoured for it.
    hardwareTaps_->applyChanges();
    sessionTaps_->applyChanges();
    AfterKeyWork afterKey(this);
    {
        // Blocks handed to performAfterEvent while Open is alive are kept, and run calls them
        // after delivery, before the mutex is released.
        AfterKeyWork::Open open(afterKey);
        if (const auto passed = passTaps(event, entry)) {
            deliver(*passed);
        }
    }
    afterKey.run();
}

std::optional<KeyEvent> SimEventStream::passTaps(KeyEvent event, SimTapLevel entry)
{
    // A session-level entry skips the hardware chain entirely. A swallow at either level ends the
    // event, and nothing is delivered or logged.
    if (entry == SimTapLevel::hardware && hardwareTaps_->dispatch(event)) {
        return std::nullopt;
    }
    if (sessionTaps_->dispatch(event)) {
        return std::nullopt;
    }
    return event;
}

void SimEventStream::deliver(const KeyEvent& event)
{
    // The handler is copied out under the desktop lock and called only after both locks are
    // released, so it may send further events. A responder, by contrast, runs under the desktop
    // lock.
    std::function<void(const KeyEvent&)> handler;
    std::int32_t pid = 0;
    {
        const auto lock = state_->lock();
        if (!state_->isAlive()) {
            return;
        }
        // With no frontmost application, nothing handles the event, but it is still logged with
        // pid 0.
        if (SimAppRecord* app = state_->application(state_->frontmostPid())) {
            pid = app->pid;
            if (app->keyHandler) {
                handler = app->keyHandler;
            } else {
                SimKeyResponder::handle(*state_, *app, event);
            }
        }
    }
    {
        std::lock_guard lock(logMutex_);
        // A limit of 0 keeps nothing. Under the default of 4096, the 4097th delivery pushes out
        // the first.
        if (deliveryLimit_ > 0) {
            deliveries_.push_back({pid, event});
            if (deliveries_.size() > deliveryLimit_) {
                deliveries_.pop_front();
            }
        }
    }
    if (handler) {
        handler(event);
    }
}

void SimEventStream::disableTap(EventTap& tap, KeyEventType reason)
{
    // The reference cast throws std::bad_cast unless tap is a ChainedEventTap.
    const auto& state = dynamic_cast<ChainedEventTap&>(tap).tap();
    std::lock_guard stream(streamMutex_);
    AfterKeyWork afterKey(this);
    {
        AfterKeyWork::Open open(afterKey);
        // The tap is switched off before its callback hears of it, and an invalidated tap is not
        // told. Blocks queued from the callback run afterwards, as they do for an event.
        state->enabled.store(false);
        if (state->valid.load()) {
            state->callback(KeyEvent::tapDisabled(reason));
        }
    }
    afterKey.run();
}

std::size_t SimEventStream::tapCount()
{
    std::lock_guard stream(streamMutex_);
    hardwareTaps_->applyChanges();
    sessionTaps_->applyChanges();
    return hardwareTaps_->size() + sessionTaps_->size();
}

std::vector<SimEventStream::Delivery> SimEventStream::deliveries() const
{
    std::lock_guard lock(logMutex_);
    return {deliveries_.begin(), deliveries_.end()};
}

void SimEventStream::clearDeliveries()
{
    std::lock_guard lock(logMutex_);
    deliveries_.clear();
}

void SimEventStream::setDeliveryLogLimit(std::size_t limit)
{
    std::lock_guard lock(logMutex_);
    deliveryLimit_ = limit;
    // Shrinking the limit drops the oldest entries at once; for example, 10 entries under a limit
    // of 3 leave the newest 3.
    while (deliveries_.size() > deliveryLimit_) {
        deliveries_.pop_front();
    }
    if (deliveries_.empty()) {
        // Gives back the deque's blocks too.
        std::deque<Delivery>().swap(deliveries_);
    }
}

}  // namespace qm
