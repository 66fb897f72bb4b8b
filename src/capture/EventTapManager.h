#pragma once

#include <vector>

#include "capture/EventTapHops.h"
#include "capture/EventTapLifecycle.h"
#include "capture/EventTapServices.h"
#include "capture/KeyDispatcher.h"
#include "capture/TypingContext.h"
#include "platform/notifications/NotificationCenter.h"

namespace qm {

// The program's global keyboard listener: it owns its three parts, wires them
// to each other, and hands them out; callers use the part they need.
// - EventTapLifecycle installs a session-level tap for key-downs on a thread
//   of its own and keeps it alive: a tap the system switched off is switched
//   on again, given up after repeated timeouts, and the user is told when it
//   cannot run;
// - KeyDispatcher decides in the tap callback, for every key-down, whether
//   the key is the capture router's, the suggestion overlay's, the AI
//   prompt's or plain typing, hands the typing to the tap queue, and keeps
//   the shortcut modifiers and the muted applications;
// - TypingContext keeps, on the tap queue, the typing context that
//   suggestions are built from and the typing state the application reads
//   and sets.
// EventTapHops is how they all reach the main thread, the moment after the
// key and the delegate (set there). Each part's header tells its threads and
// locks.
//
// One per process, owned by the composition, made and destroyed on the main
// thread. Building it reads the shortcut preferences, listens for the AI
// prompt notifications and tells the keyboard which keys may be swallowed
// whenever that changes off the key path. Destruction closes the call gate (a
// tap callback in flight is waited for, later ones pass every key untouched),
// stops the tap, and then waits for the keystroke the tap queue is
// processing: the typing context, which owns the queue, is the last member,
// destroyed first. Delayed main-thread blocks check that the manager still
// lives.
//
// The key path never blocks and wakes no thread: the tap callback sends
// every effect to the main loop or to the tap queue, and any wake waits until
// the key has been answered (EventTapFactory::performAfterEvent). No lock is
// held while another is taken, nor while calling out.
class EventTapManager {
public:
    explicit EventTapManager(EventTapServices services);
    // Stops the tap and waits for its thread; keystrokes still queued are dropped.
    ~EventTapManager();
    EventTapManager(const EventTapManager&) = delete;
    EventTapManager& operator=(const EventTapManager&) = delete;

    EventTapHops& hops() { return hops_; }
    EventTapLifecycle& lifecycle() { return lifecycle_; }
    KeyDispatcher& dispatcher() { return dispatcher_; }
    TypingContext& typingContext() { return typingContext_; }

private:
    void observeAIPromptNotifications();

    EventTapServices services_;
    EventTapHops hops_;
    EventTapLifecycle lifecycle_;
    // Given the typing context before it is built: it only keeps the reference.
    KeyDispatcher dispatcher_;

    // Main thread only.
    std::vector<NotificationCenter::ObserverToken> observers_;

    // Last member: destroyed first, so the keystroke its tap queue is
    // processing finds the rest of the manager in place.
    TypingContext typingContext_;
};

}  // namespace qm
