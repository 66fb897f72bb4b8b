#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/keyboard/EventTap.h"
#include "platform/keyboard/KeyEventType.h"
#include "platform/keyboard/KeyboardIntent.h"

namespace qm {

// A keyboard backend: creates keyboard event taps, and carries the capture
// road's intent (KeyboardIntent). Creation fails (nothing is returned) when
// the process may not listen to the keyboard, as without Accessibility trust.
// Dropping the last reference to a tap invalidates it.
class EventTapFactory : public KeyboardIntent {
public:
    // Taps see events in placement order: a head-inserted tap before the taps
    // already there, a tail-appended one after them. A listen-only tap sees
    // events but its answer is ignored.
    virtual std::shared_ptr<EventTap> createTap(EventTap::Placement placement, EventTap::Options options,
                                                EventMask eventsOfInterest, EventTap::Callback callback) = 0;

    // Runs `block` on the calling thread once the event whose tap callback is
    // running there has been answered: after it reached the frontmost
    // application, or after a tap swallowed it. Blocks run in the order they
    // were given, before the next event goes through, so work handed on from
    // them keeps the order of the keys. Work that need not delay the key (waking
    // another thread, say) belongs here rather than in the callback. Like a
    // callback, a block never waits. Outside a tap callback, `block` runs at once.
    // An event posted from inside a callback is answered, and its blocks run,
    // before that callback goes on; a block given while blocks run waits for the
    // event still in hand on this thread, if any.
    //
    // The platform runs these blocks on the tap thread's run loop before it
    // next waits; the stand-in desktop runs them on the sending thread.
    virtual void performAfterEvent(std::function<void()> block) { block(); }

    // Calls `paused` on the keyboard's thread once the person's keys have
    // paused for `after`: once a pause, never while the keys keep coming, and
    // the next key starts the next. One listener, the program's; an empty
    // `paused` removes it. False when this keyboard cannot tell: whoever waits
    // for a pause then times it itself.
    virtual bool setKeysPausedListener(std::chrono::milliseconds /*after*/, std::function<void()> /*paused*/)
    {
        return false;
    }
};

}  // namespace qm
