#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/keyboard/EventTapFactory.h"
#include "platform/keyboard/LatestSwallowableKeys.h"
#include "platform/keyboard/SyntheticEventPoster.h"
#include "platform/sim/keyboard/SimTapLevel.h"

namespace qm {

class SimDesktopState;
class KeyTapChain;

// The keyboard stream of the stand-in desktop. An event enters at a level
// (SimTapLevel: the keyboard's keys and the program's posts at the hardware
// level), passes the enabled taps from there on, and what no tap swallowed reaches the
// frontmost application: its own key handler if it has one, else its focused
// element (SimKeyResponder).
//
// Everything happens synchronously on the sending thread. One event at a time
// goes through, so events from several threads arrive in the order they were
// sent; an event sent from inside a tap callback or a key handler on the same
// thread goes through at once, ahead of the event in hand. Blocks given to
// performAfterEvent while an event goes through run on the sending thread
// once it has been delivered or swallowed, before the next event goes through.
class SimEventStream final : public EventTapFactory, public SyntheticEventPoster {
public:
    // What reached an application; pid 0 when no application was in front.
    struct Delivery {
        std::int32_t pid = 0;
        KeyEvent event;
    };
    // How many deliveries the log keeps unless told otherwise.
    static constexpr std::size_t deliveryLogLimit = 4096;

    SimEventStream(std::shared_ptr<SimDesktopState> state, std::int32_t ownPid);
    ~SimEventStream() override;

    // A tap at the session level. Fails without Accessibility trust or when
    // told to (setTapCreationFails).
    std::shared_ptr<EventTap> createTap(EventTap::Placement placement, EventTap::Options options,
                                        EventMask eventsOfInterest, EventTap::Callback callback) override;
    std::shared_ptr<EventTap> createTapAt(SimTapLevel level, EventTap::Placement placement,
                                          EventTap::Options options, EventMask eventsOfInterest,
                                          EventTap::Callback callback);
    // Enters at the hardware level, so every tap sees it.
    void post(KeyEvent event) override;
    void postAt(SimTapLevel level, KeyEvent event);
    void performAfterEvent(std::function<void()> block) override;
    // Every key reaches the taps before the application: the keys the road
    // may swallow are only kept, for tests to read (swallowableKeys).
    void swallowNext(SwallowableKeys keys) override { swallowable_.offer(keys); }
    // As the system this desktop stands in for, unless told otherwise
    // (setSwitchesTapsOff) to stand in for a keyboard that never does.
    bool switchesTapsOff() const override { return switchesTapsOff_.load(); }
    void setSwitchesTapsOff(bool switches) { switchesTapsOff_.store(switches); }
    // SimTapRecovery, whether this stream switches taps off now or not.
    std::unique_ptr<SwitchedOffTapRecovery> makeTapRecovery(MainLoop& mainLoop,
                                                            SwitchedOffTapRecovery::Hops hops) override;

    // The newest keys the capture road said it may swallow.
    SwallowableKeys swallowableKeys() const { return swallowable_.load(); }

    // A key of the keyboard, untagged, entering at the hardware level.
    void sendFromKeyboard(const KeyEvent& event);

    // Switches `tap` off as the system does after a slow callback
    // (KeyEventType::tapDisabledByTimeout) or on user input
    // (KeyEventType::tapDisabledByUserInput): its callback hears it on this
    // thread, then the tap is bypassed until enabled again.
    void disableTap(EventTap& tap, KeyEventType reason);

    void setTapCreationFails(bool fails) { creationFails_.store(fails); }
    // Waits for an event going through on another thread.
    std::size_t tapCount();

    // The last events that reached an application (deliveryLogLimit unless
    // set otherwise), oldest first.
    std::vector<Delivery> deliveries() const;
    void clearDeliveries();
    // Keeps at most `limit` deliveries from now on (0: none), dropping the
    // oldest beyond it. Only tests read the log: a program on the stand-in
    // desktop keeps none rather than its user's last keystrokes.
    void setDeliveryLogLimit(std::size_t limit);

private:
    void send(const KeyEvent& event, SimTapLevel entry);
    const std::shared_ptr<KeyTapChain>& taps(SimTapLevel level) const;
    // Takes up the taps' changes unless an event goes through on another thread,
    // which takes them up itself before the next.
    void applyTapChanges();
    // The event as the taps from `entry` on leave it; nothing when one swallowed it.
    std::optional<KeyEvent> passTaps(KeyEvent event, SimTapLevel entry);
    void deliver(const KeyEvent& event);

    std::shared_ptr<SimDesktopState> state_;
    std::int32_t ownPid_;
    // The taps of each level. Their owner is whichever thread holds streamMutex_.
    std::shared_ptr<KeyTapChain> hardwareTaps_;
    std::shared_ptr<KeyTapChain> sessionTaps_;
    std::atomic<bool> creationFails_{false};
    std::atomic<bool> switchesTapsOff_{true};
    LatestSwallowableKeys swallowable_;
    std::recursive_mutex streamMutex_;
    mutable std::mutex logMutex_;
    std::deque<Delivery> deliveries_;
    std::size_t deliveryLimit_ = deliveryLogLimit;
};

}  // namespace qm
