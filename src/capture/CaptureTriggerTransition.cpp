#include "capture/CaptureTriggerTransition.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/Log.h"
#include "capture/CaptureNotifications.h"
#include "capture/CaptureTransitionHandoff.h"
#include "capture/PassiveTriggerWatch.h"
#include "platform/keyboard/SyntheticEventPoster.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MainLoop.h"
#include "platform/workspace/Workspace.h"

namespace qm {

namespace {

void runAfterKey(const CaptureTriggerTransition::AfterKey& afterKey, std::function<void()> block)
{
    if (afterKey) {
        afterKey(std::move(block));
    } else {
        block();
    }
}

}  // namespace

CaptureTriggerTransition::CaptureTriggerTransition(
    MainLoop& mainLoop, const Clock& clock, Workspace& workspace, FocusedField& field,
    SyntheticEventPoster& eventPoster, NotificationCenter& notificationCenter, const UserDefaults& defaults,
    PassiveTriggerWatch& passiveWatch, CaptureTransitionHandoff& handoff)
    : mainLoop_(mainLoop), clock_(clock), workspace_(workspace),
      ownProcessIdentifier_(workspace.currentApplication().processIdentifier),
      notificationCenter_(notificationCenter), eventPoster_(eventPoster), passiveWatch_(passiveWatch),
      handoff_(handoff), folderPreCheck_(defaults), triggerRemover_(field, workspace, eventPoster),
      captureTransitionQueue_(std::make_unique<SerialQueue>(captureTransitionQueueLabel)),
      giveBackQueue_(std::make_unique<SerialQueue>(giveBackQueueLabel))
{
}

CaptureTriggerTransition::~CaptureTriggerTransition()
{
    destroying_.store(true);
    keyboardMayHaveMoved();
    // Drains the queues now, while every member a running removal touches still exists.
    captureTransitionQueue_.reset();
    giveBackQueue_.reset();
}

bool CaptureTriggerTransition::handleKeyEvent(const KeyEvent& event, const AfterKey& afterKey)
{
    if (event.type() != KeyEventType::keyDown) {
        return false;
    }
    if (isCapturePipelineBusyThreadSafe()) {
        return false;
    }
    std::optional<PassiveOutcome> outcome = passiveWatch_.offerKey(event);
    if (!outcome) [[likely]] {
        return false;
    }
    return handlePassiveOutcome(std::move(*outcome), event, afterKey);
}

bool CaptureTriggerTransition::handlePassiveOutcome(PassiveOutcome outcome, const KeyEvent& event,
                                                    const AfterKey& afterKey)
{
    // Looking at the folder is a file-system call that a slow mount can hold
    // up for seconds: never under the buffer lock, which the main thread's
    // focus tracking takes too. The watch's lock is released by now; the
    // detector emptied the buffer either way.
    if (outcome.isTrigger()) {
        if (auto failure = folderPreCheck_.missingPathFailure(outcome.commandName)) {
            outcome.kind = PassiveOutcome::Kind::passThrough;
            outcome.target.reset();
            outcome.folderFailure = std::move(failure);
        }
    }
    if (outcome.isTrigger()) {
        startTransition(std::move(outcome), event, afterKey);
        return true;
    }
    if (outcome.hidesSuggestions) {
        runAfterKey(afterKey, [this] { postHideSuggestions(); });
    }
    if (outcome.folderFailure) {
        runAfterKey(afterKey, [this, notice = std::move(*outcome.folderFailure)]() mutable {
            mainLoop_.post(
                alive_.guard([this, notice = std::move(notice)] { notice.post(notificationCenter_); }));
        });
    }
    return false;
}

bool CaptureTriggerTransition::isOverlayOpeningThreadSafe() const
{
    return captureModeActive_.load() && clock_.now() - captureModeOpenedAt_.load() < overlayKeyboardWait;
}

bool CaptureTriggerTransition::keepKeyForOverlay(const KeyEvent& event, const AfterKey& afterKey)
{
    const CaptureKeyBacklog::Keeping keeping = keyBacklog_.keep(event);
    if (keeping == CaptureKeyBacklog::Keeping::kept) {
        // Capture mode takes the backlog when it opens; one already open takes it now.
        runAfterKey(afterKey,
                    [this] { mainLoop_.post(alive_.guard([this] { handoff_.applyKeyBacklog(); })); });
    }
    return keeping != CaptureKeyBacklog::Keeping::refused;
}

bool CaptureTriggerTransition::focusStaysWithCapture() const
{
    if (workspace_.frontmostWindowIdentifier() == captureWindow_.load(std::memory_order_relaxed)) {
        return true;
    }
    return workspace_.frontmostProcessIdentifier() == ownProcessIdentifier_;
}

bool CaptureTriggerTransition::holdKeyForCapture(const KeyEvent& event, const AfterKey& afterKey)
{
    if (focusStaysWithCapture()) [[likely]] {
        // Once the capture is open, a key typed after a Return or Escape kept
        // for it goes on where it would have gone had the overlay held the
        // keyboard: to the overlay (a Return that confirmed a picker's row
        // leaves the capture open for its line), or after the capture to the
        // field. Held, it would be dropped with the backlog. Only while keys
        // held during the removal still wait to go back does it wait behind
        // them.
        if (event.type() == KeyEventType::keyDown && captureModeActive_.load() && keyBacklog_.ended() &&
            !captureTransition_.load()) {
            return false;
        }
        return keepKeyForOverlay(event, afterKey);
    }
    if (!focusMoveReported_.exchange(true)) {
        runAfterKey(afterKey, [this] { mainLoop_.post(alive_.guard([this] { handoff_.focusMoved(); })); });
    }
    return false;
}

void CaptureTriggerTransition::postHideSuggestions()
{
    mainLoop_.post(
        alive_.guard([this] { notificationCenter_.post(CaptureNotifications::hideSuggestionsOverlay); }));
}

void CaptureTriggerTransition::startTransition(PassiveOutcome outcome, const KeyEvent& terminator,
                                               const AfterKey& afterKey)
{
    // One critical section: a cancel between raising the flag and numbering the
    // transition would mark the previous generation and be lost.
    std::uint64_t generation = 0;
    keyBacklog_.clear();
    if (terminator.alreadyDelivered()) [[unlikely]] {
        keyBacklog_.keepDeliveredTerminator(terminator);
    } else {
        keyBacklog_.keepSwallowedTerminator(terminator);
    }
    captureWindow_.store(workspace_.frontmostWindowIdentifier(), std::memory_order_relaxed);
    focusMoveReported_.store(false);
    {
        std::lock_guard lock(stateLock_);
        captureTransition_ = true;
        generation = ++captureTransitionGeneration_;
    }
    TriggerRemoval removal{std::move(outcome.target),     std::move(outcome.triggerBody),
                           outcome.documentTriggerLength, generation,
                           terminator.alreadyDelivered(), clock_.now()};
    // The transition is on (the keys after this one are swallowed); hiding the
    // suggestions and waking the transition queue and the main loop wait
    // until this key has been answered: one block for all three.
    runAfterKey(afterKey, [this, removal = std::move(removal), generation]() mutable {
        postHideSuggestions();
        captureTransitionQueue_->async([this, removal = std::move(removal)] {
            if (destroying_.load()) {
                return;
            }
            runTriggerRemoval(removal);
        });
        mainLoop_.postAfter(failsafeFirstCheckDelay,
                            alive_.guard([this, generation] { failsafeCaptureTransition(generation, 0); }));
    });
}

void CaptureTriggerTransition::runTriggerRemoval(const TriggerRemoval& removal)
{
    // The overlay is shown while the edit is under way, where the caret will
    // be once the trigger is gone; it takes the keyboard only afterwards, so
    // that Delete keys the removal may fall back on still reach the field.
    std::optional<Rect> caret;
    CaptureKeyBacklog::Delivered delivered;
    if (removal.terminatorDelivered) [[unlikely]] {
        // The terminator beat the keyboard's hold, and so may the keys after
        // it until the hold took over: once the keyboard has seen every key
        // that reached the field, what reached it is known.
        const bool seen = eventPoster_.awaitKeysSeen(keysSeenTimeout);
        delivered = keyBacklog_.delivered();
        delivered.unknown = delivered.unknown || !seen;
    }
    const bool removed = triggerRemover_.remove(
        removal.triggerBody, removal.documentTriggerLength,
        [this, &removal, &caret](const Rect& at) {
            caret = at;
            mainLoop_.post(alive_.guard([this, removal, at] { presentOverlay(removal, at); }));
        },
        delivered, [this, &removal] { return removalMayProceed(removal); },
        captureWindow_.load(std::memory_order_relaxed));
    // Whatever the removal managed, capture mode is asked to open afterwards.
    mainLoop_.post(
        alive_.guard([this, removal, caret, removed] { finishTransition(removal, caret, removed); }));
}

bool CaptureTriggerTransition::removalMayProceed(const TriggerRemoval& removal) const
{
    // A capture cancelled meanwhile still takes its trigger out: the person
    // gave up the capture, not the edit.
    return !destroying_.load() && clock_.now() - removal.acceptedAt < removalTimeLimit &&
           focusStaysWithCapture();
}

bool CaptureTriggerTransition::isTransitionCurrent(std::uint64_t generation) const
{
    std::lock_guard lock(stateLock_);
    return generation == captureTransitionGeneration_ && generation > captureTransitionCancelledGeneration_;
}

void CaptureTriggerTransition::presentOverlay(const TriggerRemoval& removal, const Rect& caret)
{
    if (removal.target && isTransitionCurrent(removal.generation)) {
        handoff_.presentOverlay(removal.target, caret, removal.generation);
    }
}

void CaptureTriggerTransition::finishTransition(const TriggerRemoval& removal,
                                                const std::optional<Rect>& caret, bool removed)
{
    const std::uint64_t generation = removal.generation;
    handedOverGeneration_ = generation;
    bool cancelled = isTransitionCancelled(generation);
    if (!cancelled && !focusStaysWithCapture()) {
        // The person went on in another window: the overlay must not take the keyboard from it.
        Log::log("↪️ CaptureRouterController: The keyboard went to another window — no capture opened");
        cancelled = true;
        cancelTransition();
    }
    if (!cancelled && keyBacklog_.ending() == CaptureKeyBacklog::Ending::cancel) {
        // The person's Escape came while the trigger went: the overlay never
        // takes the keyboard, which stays with the field for what follows it.
        Log::log("⎋ CaptureRouterController: Canceled capture mode");
        cancelled = true;
        cancelTransition();
    }
    if (cancelled) {
        handoff_.withdrawOverlay(generation);
    } else {
        handoff_.openCapture(removal.target, caret);
        // Capture mode may have ended as it opened (the keyboard went
        // elsewhere, a Return or Escape among the keys typed meanwhile).
        cancelled = isTransitionCancelled(generation);
    }
    if (cancelled) {
        giveBackHeldKeys(generation, removed, !removed && openedGeneration_.load() != generation);
    } else if (keyBacklog_.hasKeysToGiveBack()) {
        // Keys typed after the Return that sends the capture are the
        // window's: held on until the capture has ended, then given back.
        givesBackAtCaptureEnd_ = generation;
        removedAtCaptureEnd_ = removed;
    } else {
        endHold(generation);
    }
}

bool CaptureTriggerTransition::isTransitionCancelled(std::uint64_t generation) const
{
    std::lock_guard lock(stateLock_);
    return generation <= captureTransitionCancelledGeneration_;
}

void CaptureTriggerTransition::giveBackHeldKeys(std::uint64_t generation, bool deliveredTakenOut,
                                                bool triggerStays)
{
    std::vector<KeyEvent> keys = keyBacklog_.takeKeysToGiveBack(deliveredTakenOut, triggerStays);
    if (keys.empty()) {
        endHold(generation);
        return;
    }
    // Posting waits for the keys to reach the window: off the main thread,
    // and off the transition queue, where a removal may hang.
    giveBackQueue_->async([this, generation, deliveredTakenOut, keys = std::move(keys)]() mutable {
        if (destroying_.load()) {
            return;
        }
        postHeldKeys(std::move(keys), deliveredTakenOut);
        endHold(generation);
    });
}

bool CaptureTriggerTransition::keyboardWentElsewhere() const
{
    const std::uint64_t front = workspace_.frontmostWindowIdentifier();
    return front != 0 && !focusStaysWithCapture();
}

bool CaptureTriggerTransition::postToCaptureWindow(const std::vector<KeyEvent>& typed)
{
    // The window system may hand the keyboard back to the field's window
    // only a moment after the overlay has gone, or announce it before its
    // focus is there: look again at each move of the keyboard, and every
    // few milliseconds for a focus that moved unannounced.
    constexpr auto recheck = std::chrono::milliseconds(50);
    const std::uint64_t window = captureWindow_.load(std::memory_order_relaxed);
    const auto until = std::chrono::steady_clock::now() + giveBackWait;
    for (;;) {
        std::uint64_t moves = 0;
        {
            std::lock_guard lock(keyboardMoveLock_);
            moves = keyboardMoves_;
        }
        // All at once, to that window alone: typed one by one, they would
        // follow the person to a window they switched to meanwhile. (A
        // keyboard that cannot post to one window alone is asked only while
        // the keyboard is still with it.)
        if (focusStaysWithCapture() && eventPoster_.postToWindow(window, typed)) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (destroying_.load() || now >= until || keyboardWentElsewhere()) {
            return false;
        }
        std::unique_lock lock(keyboardMoveLock_);
        keyboardMoved_.wait_until(lock, std::min(until, now + recheck),
                                  [&] { return keyboardMoves_ != moves || destroying_.load(); });
    }
}

void CaptureTriggerTransition::keyboardMayHaveMoved()
{
    {
        std::lock_guard lock(keyboardMoveLock_);
        ++keyboardMoves_;
    }
    keyboardMoved_.notify_all();
}

void CaptureTriggerTransition::postHeldKeys(std::vector<KeyEvent> keys, bool deliveredTakenOut)
{
    while (!keys.empty()) {
        std::vector<KeyEvent> typed;
        typed.reserve(keys.size() * 2);
        for (const KeyEvent& press : keys) {
            KeyEvent release = press;
            release.setType(KeyEventType::keyUp);
            typed.push_back(press);
            typed.push_back(std::move(release));
        }
        if (!postToCaptureWindow(typed)) {
            Log::log(fmt::format(
                "⌨️ CaptureRouterController: {} keys typed while the capture opened were not delivered: "
                "their window did not get the keyboard back",
                keys.size()));
        }
        // Those typed while these went are held still; they follow.
        keys = keyBacklog_.takeKeysToGiveBack(deliveredTakenOut);
    }
}

void CaptureTriggerTransition::endHold(std::uint64_t generation)
{
    std::lock_guard lock(stateLock_);
    if (captureTransitionGeneration_ == generation) {
        captureTransition_ = false;
        captureTransitionCompletedGeneration_ = generation;
    }
}

void CaptureTriggerTransition::failsafeCaptureTransition(std::uint64_t generation, int attempts)
{
    {
        std::lock_guard lock(stateLock_);
        if (captureTransitionGeneration_ != generation ||
            captureTransitionCompletedGeneration_ >= generation) {
            return;
        }
        if (attempts > failsafeMaxAttempts && givesBackAtCaptureEnd_ != generation) {
            // The removal never reported back: open nothing once it does.
            captureTransitionCancelledGeneration_ = generation;
        }
    }
    if (attempts > failsafeMaxAttempts && givesBackAtCaptureEnd_ != generation) {
        // The keys held go back to their window before the hold is lowered,
        // ahead of any typed after it; the terminator does not, as the
        // removal may yet have taken it out with the trigger.
        handedOverGeneration_ = generation;
        handoff_.withdrawOverlay(generation);
        giveBackHeldKeys(generation, false, false);
        return;
    }
    mainLoop_.postAfter(failsafeRecheckDelay, alive_.guard([this, generation, attempts] {
        failsafeCaptureTransition(generation, attempts + 1);
    }));
}

bool CaptureTriggerTransition::endTransitionIfFocusMoved()
{
    if (!captureTransition_.load() || focusStaysWithCapture()) {
        return false;
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(stateLock_);
        generation = captureTransitionGeneration_;
    }
    if (generation == handedOverGeneration_) {
        // Its removal is over: the hold only keeps order for keys on their
        // way back (which look for the keyboard themselves), or for those
        // that go back once its open capture ends, which ends as a capture.
        return false;
    }
    Log::log("↪️ CaptureRouterController: The keyboard went to another window — no capture opened");
    abandonTransition(generation);
    return true;
}

void CaptureTriggerTransition::abandonTransition(std::uint64_t generation)
{
    {
        std::lock_guard lock(stateLock_);
        if (captureTransitionGeneration_ == generation) {
            captureTransitionCancelledGeneration_ = generation;
            captureTransition_ = false;
            captureTransitionCompletedGeneration_ = generation;
        }
    }
    // The keys held were typed into the trigger's window, which no longer has
    // the keyboard: they go to no other window, and would land out of order
    // behind what the person types there on coming back.
    const std::size_t undelivered = keyBacklog_.takeKeysToGiveBack(false).size();
    keyBacklog_.clear();
    if (undelivered > 0) {
        Log::log(
            fmt::format("⌨️ CaptureRouterController: {} keys typed while the capture opened were not "
                        "delivered: the keyboard went to another window",
                        undelivered));
    }
    handoff_.withdrawOverlay(generation);
}

void CaptureTriggerTransition::resetPassiveTriggerState()
{
    // The watch's lock and stateLock_ one after the other, never together.
    passiveWatch_.clear();
    std::lock_guard lock(stateLock_);
    captureTransition_ = false;
    captureTransitionCompletedGeneration_ = captureTransitionGeneration_;
}

void CaptureTriggerTransition::captureModeEnded()
{
    passiveWatch_.clear();
    bool opening = false;
    {
        std::lock_guard lock(stateLock_);
        opening = captureTransition_ && captureTransitionGeneration_ > captureTransitionCompletedGeneration_;
        if (opening) {
            // Its end (finishTransition) lowers the hold and gives the held keys back.
            captureTransitionCancelledGeneration_ = captureTransitionGeneration_;
        } else {
            captureTransition_ = false;
            captureTransitionCompletedGeneration_ = captureTransitionGeneration_;
        }
        captureModeActive_ = false;
    }
    if (!opening) {
        keyBacklog_.clear();
    } else if (const std::uint64_t generation = std::exchange(givesBackAtCaptureEnd_, 0);
               generation != 0 && isTransitionCancelled(generation)) {
        giveBackHeldKeys(generation, removedAtCaptureEnd_, false);
    }
}

void CaptureTriggerTransition::cancelTransition()
{
    std::lock_guard lock(stateLock_);
    captureTransitionCancelledGeneration_ = captureTransitionGeneration_;
}

void CaptureTriggerTransition::captureModeOpened()
{
    // A capture opened for a trigger belongs to the trigger's window, even if
    // the keyboard has just gone elsewhere; one opened without a trigger to
    // the window in front now.
    if (!captureTransition_.load()) {
        captureWindow_.store(workspace_.frontmostWindowIdentifier(), std::memory_order_relaxed);
        focusMoveReported_.store(false);
        if (!captureModeActive_.load()) {
            // Whatever is left from a capture that ended (it may hold keys no more).
            keyBacklog_.clear();
        }
    }
    std::lock_guard lock(stateLock_);
    if (captureTransition_) {
        openedGeneration_ = captureTransitionGeneration_;
    }
    captureModeOpenedAt_ = clock_.now();
    captureModeActive_ = true;
}

}  // namespace qm
