/*
 * Keeps the typing pause's state in atomics shared by the main thread and the threads that report
 * moves and key pauses.
 */
#include "app/TypingPause.h"

#include "platform/runtime/Clock.h"

namespace qm {

void TypingPause::begin()
{
    noteMove(clock_.now());
    waiting_.store(true);
}

bool TypingPause::extend()
{
    noteMove(clock_.now());
    return waiting_.load();
}

double TypingPause::end()
{
    waiting_.store(false);
    awaitingKeys_.store(false);
    return lastMove_.load();
}

bool TypingPause::awaitKeysPause(double lastKey)
{
    awaitingKeys_.store(true);
    // With a pause told at 5.0 and lastKey at 4.8, the keys have already paused, so the flag is
    // cleared and false is returned.
    if (keysPausedAt_.load() >= lastKey) {
        awaitingKeys_.store(false);
        return false;
    }
    return true;
}

bool TypingPause::tellKeysPaused()
{
    keysPausedAt_.store(clock_.now());
    return awaitingKeys_.load();
}

void TypingPause::noteMove(double at)
{
    // Moves may be noted on two threads at once: the later time stands.
    double last = lastMove_.load();
    // On failure compare_exchange_weak reloads last. The loop ends once the stored time is no
    // earlier than at, so a later move is never overwritten.
    while (last < at && !lastMove_.compare_exchange_weak(last, at)) {
    }
}

}  // namespace qm
