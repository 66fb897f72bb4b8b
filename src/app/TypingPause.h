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
    // dropped), nor awaits the keys' pause. Returns when the last move was heard.
    double end();

    // Where the keyboard tells when the keys pause, a wait whose last move is
    // a key need not wake the main thread on a timer of its own while the keys
    // keep coming: it awaits that word instead.
    //
    // Main thread: the wait runs on until the keyboard tells the keys paused.
    // False when it told so after `lastKey` (when the last key was noted,
    // Clock): the keys have paused already, and the wait times the rest itself.
    bool awaitKeysPause(double lastKey);
    // The keyboard's thread: the keys paused. True when a wait awaits that
    // (takeKeysPause), and the main thread must be woken for it.
    bool tellKeysPaused();
    // Main thread: whether a wait awaited the pause told; none does any more.
    bool takeKeysPause() { return awaitingKeys_.exchange(false); }
    bool awaitsKeysPause() const { return awaitingKeys_.load(); }

private:
    void noteMove(double at);

    const Clock& clock_;
    // The order of a move's note and its look at `waiting_`, and of end()'s
    // clearing and its look at the last move, is what keeps a move from being
    // lost between them: both use sequentially consistent operations.
    std::atomic<bool> waiting_{false};
    std::atomic<double> lastMove_{0};
    // The same order holds between awaitKeysPause's flag and look at the last
    // pause told and tellKeysPaused's note and look at the flag: a pause told
    // as the wait begins to await it is seen by one of them.
    std::atomic<bool> awaitingKeys_{false};
    std::atomic<double> keysPausedAt_{0};
};

}  // namespace qm
