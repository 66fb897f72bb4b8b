#pragma once

#include <atomic>

namespace qm {

class Clock;

// The pause in typing that suggestions wait for, restarted by every caret
// move heard while the person types (and by every key: SuggestionDisplay).
// The main thread starts a wait; a move heard on another thread while a wait
// is under way only moves the wait's end, without a turn of the main loop for
// each key. When the wait's timer goes off, the main thread looks at the last
// move and waits on if it came later.
class TypingPause {
public:
    explicit TypingPause(const Clock& clock) : clock_(clock) {}
    TypingPause(const TypingPause&) = delete;
    TypingPause& operator=(const TypingPause&) = delete;

    // Main thread: a wait runs from now on, or from the last move heard if
    // that came later.
    void begin();
    // Main thread: a wait runs on from the last move heard.
    void resume() { waiting_.store(true); }
    // Any thread: a caret move while typing, now. True when a wait was under
    // way and now runs on from this move; false when none was (the main
    // thread has to start one).
    bool extend();
    // Main thread: no wait is under way any more (its timer went off or was
    // dropped). Returns when the last move was heard.
    double end();

private:
    void noteMove(double at);

    const Clock& clock_;
    // The order of a move's note and its look at `waiting_`, and of end()'s
    // clearing and its look at the last move, is what keeps a move from being
    // lost between them: both use sequentially consistent operations.
    std::atomic<bool> waiting_{false};
    std::atomic<double> lastMove_{0};
};

}  // namespace qm
