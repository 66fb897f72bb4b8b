#include "capture/CaptureTransitionPhase.h"

namespace qm {

namespace {

// The low byte holds the step and the flags; the generation the rest.
constexpr std::uint64_t kStepMask = 0x3;
constexpr std::uint64_t kHolding = 1u << 2;
constexpr std::uint64_t kCancelled = 1u << 3;
constexpr std::uint64_t kOpened = 1u << 4;
constexpr std::uint64_t kRemoved = 1u << 5;
constexpr std::uint64_t kCaptureOpen = 1u << 6;
constexpr int kGenerationShift = 8;

}  // namespace

CaptureTransitionPhase::State CaptureTransitionPhase::decode(std::uint64_t word)
{
    return State{
        .generation = word >> kGenerationShift,
        .step = static_cast<Step>(word & kStepMask),
        .holding = (word & kHolding) != 0,
        .cancelled = (word & kCancelled) != 0,
        .opened = (word & kOpened) != 0,
        .removed = (word & kRemoved) != 0,
        .captureOpen = (word & kCaptureOpen) != 0,
    };
}

std::uint64_t CaptureTransitionPhase::encode(const State& state)
{
    return (state.generation << kGenerationShift) | static_cast<std::uint64_t>(state.step) |
           (state.holding ? kHolding : 0) | (state.cancelled ? kCancelled : 0) |
           (state.opened ? kOpened : 0) | (state.removed ? kRemoved : 0) |
           (state.captureOpen ? kCaptureOpen : 0);
}

template <typename Change> CaptureTransitionPhase::State CaptureTransitionPhase::update(Change change)
{
    std::uint64_t word = word_.load(std::memory_order_acquire);
    for (;;) {
        const State before = decode(word);
        State after = before;
        if (!change(after)) {
            return before;
        }
        if (word_.compare_exchange_weak(word, encode(after), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
            return before;
        }
    }
}

std::uint64_t CaptureTransitionPhase::begin()
{
    const State before = update([](State& state) {
        state = State{.generation = state.generation + 1,
                      .step = Step::removing,
                      .holding = true,
                      .captureOpen = state.captureOpen};
        return true;
    });
    return before.generation + 1;
}

void CaptureTransitionPhase::cancel()
{
    update([](State& state) {
        if (state.cancelled) {
            return false;
        }
        state.cancelled = true;
        return true;
    });
}

void CaptureTransitionPhase::release()
{
    update([](State& state) {
        if (!state.holding) {
            return false;
        }
        state.holding = false;
        return true;
    });
}

bool CaptureTransitionPhase::handOver(std::uint64_t generation)
{
    const State before = update([generation](State& state) {
        if (state.generation != generation) {
            return false;
        }
        state.step = Step::handedOver;
        return true;
    });
    return before.generation == generation;
}

void CaptureTransitionPhase::holdUntilCaptureEnds(std::uint64_t generation, bool removed)
{
    update([generation, removed](State& state) {
        if (state.generation != generation) {
            return false;
        }
        state.step = Step::heldUntilCaptureEnds;
        state.removed = removed;
        return true;
    });
}

void CaptureTransitionPhase::endHold(std::uint64_t generation)
{
    update([generation](State& state) {
        if (state.generation != generation || !state.holding) {
            return false;
        }
        state.holding = false;
        return true;
    });
}

bool CaptureTransitionPhase::giveUp(std::uint64_t generation)
{
    const State before = update([generation](State& state) {
        if (state.generation != generation || !state.holding || state.step == Step::heldUntilCaptureEnds) {
            return false;
        }
        state.cancelled = true;
        state.step = Step::handedOver;
        return true;
    });
    return before.generation == generation && before.holding && before.step != Step::heldUntilCaptureEnds;
}

void CaptureTransitionPhase::abandon(std::uint64_t generation)
{
    update([generation](State& state) {
        if (state.generation != generation) {
            return false;
        }
        state.cancelled = true;
        state.holding = false;
        return true;
    });
}

void CaptureTransitionPhase::captureOpened()
{
    update([](State& state) {
        state.opened = state.opened || state.holding;
        state.captureOpen = true;
        return true;
    });
}

CaptureTransitionPhase::State CaptureTransitionPhase::captureEnded()
{
    return update([](State& state) {
        if (state.holding) {
            state.cancelled = true;
            if (state.step == Step::heldUntilCaptureEnds) {
                state.step = Step::handedOver;
            }
        }
        state.captureOpen = false;
        return true;
    });
}

}  // namespace qm
