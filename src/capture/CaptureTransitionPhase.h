#pragma once

#include <atomic>
#include <cstdint>

namespace qm {

// Where the latest trigger transition is, and whether capture mode is open:
// the one record of it, in one atomic word that every thread reads without a
// lock (the event tap for every key) and changes by compare-and-swap. A
// transition is named by its generation; each change names the one it is
// for, and does nothing once a newer one began. A transition a newer one
// replaced counts as cancelled: what it held and hands over is the newer's.
class CaptureTransitionPhase {
public:
    enum class Step : std::uint8_t {
        // No transition yet.
        none,
        // The trigger is being taken out of the field.
        removing,
        // The removal reported back (or the failsafe gave up on it).
        handedOver,
        // Its capture is open, and keys typed after its Return wait for the
        // capture to end to go back to the field.
        heldUntilCaptureEnds,
    };

    // One reading of the word.
    struct State {
        std::uint64_t generation = 0;
        Step step = Step::none;
        // The event tap swallows every key (the transition holds them).
        bool holding = false;
        // Its removal opens no capture (or its capture ended as it opened).
        bool cancelled = false;
        // A capture opened while it held keys: the trigger's.
        bool opened = false;
        // heldUntilCaptureEnds: its removal took out what reached the field.
        bool removed = false;
        // Capture mode is open, whether for a trigger or not.
        bool captureOpen = false;

        bool busy() const { return holding || captureOpen; }
        bool isCurrent(std::uint64_t of) const { return generation == of && !cancelled; }
        bool isCancelled(std::uint64_t of) const { return generation != of || cancelled; }
    };

    State load() const { return decode(word_.load(std::memory_order_acquire)); }

    // A trigger was accepted: a new transition, removing and holding keys.
    // Returns its generation. Lock-free, for the key path.
    std::uint64_t begin();
    // The latest transition opens no capture.
    void cancel();
    // Keys pass from now on; a removal under way still opens its capture.
    void release();
    // The removal of `generation` reported back. False when a newer one began.
    bool handOver(std::uint64_t generation);
    // The capture of `generation` is open with keys typed after its Return
    // held: they wait for its end. `removed` as in State.
    void holdUntilCaptureEnds(std::uint64_t generation, bool removed);
    // `generation` holds keys no more.
    void endHold(std::uint64_t generation);
    // The failsafe gives up on `generation`, still holding and not waiting
    // for its capture to end: cancelled, handed over. False otherwise.
    bool giveUp(std::uint64_t generation);
    // `generation`, whose window lost the keyboard, ends: cancelled, keys pass.
    void abandon(std::uint64_t generation);

    // Capture mode opened: the transition holding keys, if any, is its trigger's.
    void captureOpened();
    // Capture mode ended; the state before. A transition still holding keys is
    // cancelled (the caller gives its keys back); one whose keys waited for
    // the capture to end is handed over.
    State captureEnded();

private:
    static State decode(std::uint64_t word);
    static std::uint64_t encode(const State& state);
    // Applies `change` to the state until the swap succeeds; returns the state before.
    template <typename Change> State update(Change change);

    std::atomic<std::uint64_t> word_{0};
};

}  // namespace qm
