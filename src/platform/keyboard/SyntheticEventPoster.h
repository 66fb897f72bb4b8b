#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/keyboard/EventTap.h"
#include "platform/keyboard/KeyEvent.h"

namespace qm {

// Posts keyboard events into the stream as if typed. Every posted event is
// tagged as this process's own (KeyEvent::isOurs, the process id as source)
// and reaches the application with the focus; a keyboard whose taps see the
// posted events hands them to every tap, so tagged.
// Events arrive in the order they were posted, from whichever thread; callers
// may rely on that order and on nothing else about timing. One event carries
// at most KeyEvent::maxTextLength units of text: post longer text as
// KeyEvent::unicodeStringChunks.
class SyntheticEventPoster {
public:
    virtual ~SyntheticEventPoster() = default;

    // `event` keeps its source state; the tag and source process are set here.
    // (The stand-in desktop returns once the event has reached the application.)
    virtual void post(KeyEvent event) = 0;

    // Posts `events` in order to the window `windowIdentifier`
    // (Workspace::frontmostWindowIdentifier) and nowhere else: all of them
    // while that window has the keyboard, with no window able to take it
    // amid them, or none when another window has it; false then. A keyboard
    // that cannot hold the focus still posts them as post() does.
    virtual bool postToWindow(std::uint64_t windowIdentifier, const std::vector<KeyEvent>& events)
    {
        (void)windowIdentifier;
        for (const KeyEvent& event : events) {
            post(event);
        }
        return true;
    }

    // Blocks until every key that reached a window before this call has
    // passed the taps, and every key posted before it has reached the window
    // with the focus; false when that takes longer than `timeout`. Never from
    // a tap callback. A keyboard whose taps see each key before its window
    // does waits for nothing.
    virtual bool awaitKeysSeen(std::chrono::milliseconds timeout)
    {
        (void)timeout;
        return true;
    }
};

}  // namespace qm
