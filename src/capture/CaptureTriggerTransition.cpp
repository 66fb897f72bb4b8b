#include "capture/CaptureTriggerTransition.h"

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
    : keyBacklog_(clock), mainLoop_(mainLoop), clock_(clock), workspace_(workspace),
      ownProcessIdentifier_(workspace.currentApplication().processIdentifier),
      notificationCenter_(notificationCenter), eventPoster_(eventPoster), passiveWatch_(passiveWatch),
      handoff_(handoff), folderPreCheck_(defaults), triggerRemover_(field, workspace, eventPoster),
      giveBack_(eventPoster, workspace, keyBacklog_, [this] { return focusStaysWithCapture(); }),
      captureTransitionQueue_(std::make_unique<SerialQueue>(captureTransitionQueueLabel))
{
}

CaptureTriggerTransition::~CaptureTriggerTransition()
{
    destroying_.store(true);
    giveBack_.stop();
    // Drains the queue now, while every member a running removal touches still exists.
    captureTransitionQueue_.reset();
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
    return phase_.load().captureOpen && clock_.now() - captureModeOpenedAt_.load() < overlayKeyboardWait;
}

bool CaptureTriggerTransition::keepKeyForOverlay(const KeyEvent& event, const AfterKey& afterKey)
{
    const CaptureKeyBacklog::Keeping keeping = keyBacklog_.keep(event);
    if (keeping == CaptureKeyBacklog::Keeping::kept) {
        // Capture mode takes the backlog when it opens; one already open takes it now.
        const bool behindLiveKey = keyBacklog_.waitsForLiveKey();
        runAfterKey(afterKey, [this, behindLiveKey] {
            mainLoop_.post(alive_.guard([this] { handoff_.applyKeyBacklog(); }));
            if (behindLiveKey) {
                // Taken once the overlay has the key before it, or once that
                // key has had its time to come.
                const std::chrono::duration<double> wait = CaptureKeyBacklog::liveKeyWait;
                mainLoop_.postAfter(wait.count(), alive_.guard([this] { handoff_.applyKeyBacklog(); }));
            }
        });
    }
    return keeping != CaptureKeyBacklog::Keeping::refused;
}

void CaptureTriggerTransition::passedToOwnWindow(const KeyEvent& event)
{
    if (event.type() == KeyEventType::keyDown && isOverlayOpeningThreadSafe()) [[unlikely]] {
        keyBacklog_.passedLive();
    }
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
        if (event.type() == KeyEventType::keyDown) {
            const CaptureTransitionPhase::State phase = phase_.load();
            if (phase.captureOpen && !phase.holding && keyBacklog_.ended()) {
                return false;
            }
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
    keyBacklog_.clear();
    if (terminator.alreadyDelivered()) [[unlikely]] {
        keyBacklog_.keepDeliveredTerminator(terminator);
    } else {
        keyBacklog_.keepSwallowedTerminator(terminator);
    }
    captureWindow_.store(workspace_.frontmostWindowIdentifier(), std::memory_order_relaxed);
    focusMoveReported_.store(false);
    // One step: a cancel between holding keys and numbering the transition
    // would mark the previous generation and be lost.
    const std::uint64_t generation = phase_.begin();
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
    const HostTriggerRemover::Outcome outcome = triggerRemover_.remove(
        removal.triggerBody, removal.documentTriggerLength,
        [this, &removal, &caret](const Rect& at) {
            caret = at;
            mainLoop_.post(alive_.guard([this, removal, at] { presentOverlay(removal, at); }));
        },
        delivered, [this, &removal] { return removalMayProceed(removal); },
        captureWindow_.load(std::memory_order_relaxed));
    const bool removed = outcome.removed;
    if (!removed) {
        typeTerminatorBack(outcome.standsAtCaret);
    }
    // Whatever the removal managed, capture mode is asked to open afterwards.
    mainLoop_.post(
        alive_.guard([this, removal, caret, outcome] { finishTransition(removal, caret, outcome); }));
}

void CaptureTriggerTransition::typeTerminatorBack(bool standsAtCaret)
{
    if (!standsAtCaret) {
        // The field's caret is no longer at the trigger's end, where the key was meant to land.
        keyBacklog_.takeSwallowedTerminator();
        return;
    }
    // Only into the trigger's window while it has the keyboard: elsewhere it
    // would land in another field. Otherwise it stays kept, to go back with
    // the held keys once the window has the keyboard again.
    const std::uint64_t window = captureWindow_.load(std::memory_order_relaxed);
    if (window == 0 || workspace_.frontmostWindowIdentifier() != window) {
        return;
    }
    const std::optional<KeyEvent> terminator = keyBacklog_.takeSwallowedTerminator();
    if (!terminator) {
        return;
    }
    KeyEvent release = *terminator;
    release.setType(KeyEventType::keyUp);
    if (!eventPoster_.postToWindow(window, {*terminator, release})) {
        keyBacklog_.keepSwallowedTerminator(*terminator);
        return;
    }
    Log::log("🧹 CaptureRouter: The key that ended the trigger was typed into the field after all");
    // Before the overlay takes the keyboard, which it would reach otherwise.
    if (!eventPoster_.awaitKeysSeen(keysSeenTimeout)) {
        Log::log("🧹 CaptureRouter: The key that ended the trigger had not reached the field in time");
    }
}

bool CaptureTriggerTransition::removalMayProceed(const TriggerRemoval& removal) const
{
    // A capture cancelled meanwhile still takes its trigger out: the person
    // gave up the capture, not the edit. One abandoned when the keyboard
    // left does not, even once it is back: the person went on without it.
    const CaptureTransitionPhase::State phase = phase_.load();
    const bool abandoned = phase.generation == removal.generation && phase.cancelled && !phase.holding;
    return !destroying_.load() && !abandoned && clock_.now() - removal.acceptedAt < removalTimeLimit &&
           focusStaysWithCapture();
}

void CaptureTriggerTransition::presentOverlay(const TriggerRemoval& removal, const Rect& caret)
{
    if (removal.target && phase_.load().isCurrent(removal.generation)) {
        handoff_.presentOverlay(removal.target, caret, removal.generation);
    }
}

void CaptureTriggerTransition::finishTransition(const TriggerRemoval& removal,
                                                const std::optional<Rect>& caret,
                                                HostTriggerRemover::Outcome outcome)
{
    const bool removed = outcome.removed;
    const std::uint64_t generation = removal.generation;
    if (!phase_.handOver(generation)) {
        // A newer transition began (this one's keys were let pass): what is
        // held now, and the hold, are the newer one's.
        handoff_.withdrawOverlay(generation);
        return;
    }
    bool cancelled = phase_.load().isCancelled(generation);
    if (!cancelled && (outcome.keyboardLeft || !focusStaysWithCapture())) {
        // The person went on in another window: the overlay must not take
        // the keyboard from it. The window system may have said so to the
        // removal before the workspace heard of it.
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
        cancelled = phase_.load().isCancelled(generation);
    }
    if (cancelled) {
        const CaptureTransitionPhase::State phase = phase_.load();
        const bool opened = phase.generation == generation && phase.opened;
        giveBackHeldKeys(generation, removed, !removed && !opened);
    } else if (keyBacklog_.hasKeysToGiveBack()) {
        // Keys typed after the Return that sends the capture are the
        // window's: held on until the capture has ended, then given back.
        phase_.holdUntilCaptureEnds(generation, removed);
    } else {
        phase_.endHold(generation);
    }
}

void CaptureTriggerTransition::giveBackHeldKeys(std::uint64_t generation, bool deliveredTakenOut,
                                                bool triggerStays)
{
    std::vector<KeyEvent> keys = keyBacklog_.takeKeysToGiveBack(deliveredTakenOut, triggerStays);
    if (keys.empty()) {
        phase_.endHold(generation);
        return;
    }
    giveBack_.giveBack(std::move(keys), captureWindow_.load(std::memory_order_relaxed), deliveredTakenOut,
                       [this, generation] { phase_.endHold(generation); });
}

void CaptureTriggerTransition::failsafeCaptureTransition(std::uint64_t generation, int attempts)
{
    const CaptureTransitionPhase::State phase = phase_.load();
    if (phase.generation != generation || !phase.holding) {
        return;
    }
    // The removal never reported back, or the keys it held never went: open
    // nothing once it does. A capture that opened holding the keys typed
    // after its Return gives them back when it ends.
    if (attempts > failsafeMaxAttempts && phase_.giveUp(generation)) {
        // The keys held go back to their window before the hold is lowered,
        // ahead of any typed after it; the terminator does not, as the
        // removal may yet have taken it out with the trigger.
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
    const CaptureTransitionPhase::State phase = phase_.load();
    if (!phase.holding || focusStaysWithCapture()) {
        return false;
    }
    if (phase.step != CaptureTransitionPhase::Step::removing) {
        // Its removal is over: the hold only keeps order for keys on their
        // way back (which look for the keyboard themselves), or for those
        // that go back once its open capture ends, which ends as a capture.
        return false;
    }
    Log::log("↪️ CaptureRouterController: The keyboard went to another window — no capture opened");
    abandonTransition(phase.generation);
    return true;
}

void CaptureTriggerTransition::abandonTransition(std::uint64_t generation)
{
    phase_.abandon(generation);
    // The keys held were typed into the trigger's window, which no longer has
    // the keyboard: they go to no other window, and would land out of order
    // behind what the person types there on coming back.
    const std::size_t undelivered = keyBacklog_.takeKeysToGiveBack(false).size();
    // The key that ended the trigger is the field's where the removal leaves
    // the trigger there: its end gives it back once the window has the
    // keyboard again.
    const std::optional<KeyEvent> terminator = keyBacklog_.takeSwallowedTerminator();
    keyBacklog_.clear();
    if (terminator) {
        keyBacklog_.keepSwallowedTerminator(*terminator);
    }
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
    passiveWatch_.clear();
    phase_.release();
}

void CaptureTriggerTransition::startPassiveBufferInField(std::u16string_view textBeforeCaret)
{
    if (!isCapturePipelineBusyThreadSafe()) {
        passiveWatch_.startField(textBeforeCaret);
    }
}

void CaptureTriggerTransition::captureModeEnded()
{
    passiveWatch_.clear();
    // A transition still holding keys is cancelled: its end (finishTransition)
    // lowers the hold and gives the held keys back; one whose keys waited for
    // this capture to end gives them back now.
    const CaptureTransitionPhase::State before = phase_.captureEnded();
    if (!before.holding) {
        keyBacklog_.clear();
    } else if (before.step == CaptureTransitionPhase::Step::heldUntilCaptureEnds) {
        giveBackHeldKeys(before.generation, before.removed, false);
    }
}

void CaptureTriggerTransition::cancelTransition()
{
    phase_.cancel();
}

void CaptureTriggerTransition::captureModeOpened()
{
    // A capture opened for a trigger belongs to the trigger's window, even if
    // the keyboard has just gone elsewhere; one opened without a trigger to
    // the window in front now.
    const CaptureTransitionPhase::State phase = phase_.load();
    if (!phase.holding) {
        captureWindow_.store(workspace_.frontmostWindowIdentifier(), std::memory_order_relaxed);
        focusMoveReported_.store(false);
        if (!phase.captureOpen) {
            // Whatever is left from a capture that ended (it may hold keys no more).
            keyBacklog_.clear();
        }
    }
    captureModeOpenedAt_ = clock_.now();
    phase_.captureOpened();
}

}  // namespace qm
