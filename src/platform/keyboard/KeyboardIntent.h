#pragma once

#include <functional>
#include <memory>

#include "platform/keyboard/KeyboardFault.h"
#include "platform/keyboard/SwallowableKeys.h"
#include "platform/keyboard/SwitchedOffTapRecovery.h"

namespace qm {

// The intent-level side of the keyboard seam, between the capture road and a
// keyboard backend. The road decides; the backend carries the decision out:
//
// - The road tells the backend, synchronously on the key's thread after each
//   key (and from the main thread when the state behind it changes there),
//   which keys it may swallow next (swallowNext). A backend that must know
//   ahead (X11's passive grabs) holds back exactly those keys; a backend that
//   hands every key to the tap callback before the field sees it (an input
//   method engine) ignores this and simply asks.
// - The backend tells the road about its own failures (setFaultHandler).
//
// Every call is cheap and never blocks: no I/O, no lock held for long.
class KeyboardIntent {
public:
    using FaultHandler = std::function<void(KeyboardFault)>;

    virtual ~KeyboardIntent() = default;

    // The keys the tap's callback may swallow from now on. Any thread; of
    // offers made on several threads the one with the largest sequence holds.
    virtual void swallowNext(SwallowableKeys keys) { (void)keys; }

    // Where the backend reports its failures, on its own thread; empty: nowhere.
    // Set before the keys flow, cleared before the handler goes away.
    virtual void setFaultHandler(FaultHandler handler) { (void)handler; }

    // Whether this keyboard may switch a tap off and say so through the
    // tap-disabled events (the stand-in desktop does). Only then does anyone
    // need to watch the tap and switch it on again.
    virtual bool switchesTapsOff() const { return false; }
    // What switches a tap of this keyboard back on once it switched it off;
    // nothing from a keyboard that never does. Made once by the tap's owner,
    // which it tells through `hops`.
    virtual std::unique_ptr<SwitchedOffTapRecovery> makeTapRecovery(MainLoop& mainLoop,
                                                                    SwitchedOffTapRecovery::Hops hops)
    {
        (void)mainLoop;
        (void)hops;
        return nullptr;
    }
};

}  // namespace qm
