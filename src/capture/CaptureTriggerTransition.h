#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "capture/CaptureFolderPreCheck.h"
#include "capture/CaptureKeyBacklog.h"
#include "capture/CaptureKeyGiveBack.h"
#include "capture/CaptureTransitionPhase.h"
#include "capture/HostTriggerRemover.h"
#include "capture/PassiveOutcome.h"
#include "platform/display/Rect.h"
#include "platform/keyboard/KeyEvent.h"
#include "platform/runtime/AliveToken.h"
#include "platform/runtime/SerialQueue.h"
#include "targets/CaptureTarget.h"

namespace qm {

class CaptureTransitionHandoff;
class FocusedField;
class Clock;
class MainLoop;
class NotificationCenter;
class PassiveTriggerWatch;
class SyntheticEventPoster;
class UserDefaults;
class Workspace;

// From the key that completes a "//" trigger to the capture that opens: the
// key is swallowed and the keys after it too, the typed trigger is taken out
// of the host field on the transition queue, and the main thread is handed
// the capture to open. Also the flags the event tap reads for every key
// (capture mode open, a transition under way) and the keys kept for the
// overlay while a capture opens.
//
// Threads. The event tap calls the thread-safe queries, handleKeyEvent,
// holdKeyForCapture and resetPassiveTriggerState on its own thread; the
// removal runs on the serial queue "com.quillmarker.capture-transition", the
// keys held for a capture that did not open going back to their window on
// the give-back's queue (CaptureKeyGiveBack: a removal that hangs holds up
// none); the end of a transition, its failsafe and what it hands over run on
// the main thread. Where the transition is (its generation, its step, whether
// keys are held, capture mode open) is one atomic word, CaptureTransitionPhase,
// which every thread reads and changes without a lock: the key path never
// waits for another thread. The passive trigger watch's lock is the only one
// the key path takes, and nothing blocking (Accessibility, the main thread)
// happens under it. Destroy on the main thread: its delayed main-thread work
// checks that it still lives.
class CaptureTriggerTransition {
public:
    // The serial queue that removes triggers from host fields.
    static constexpr const char* captureTransitionQueueLabel = "com.quillmarker.capture-transition";
    // A transition not finished by its removal task gives the keys it held
    // back and releases the keyboard after the first check at this delay
    // plus five more, one second apart (7 s); it opens no capture then.
    static constexpr double failsafeFirstCheckDelay = 2.0;
    static constexpr double failsafeRecheckDelay = 1.0;
    static constexpr int failsafeMaxAttempts = 4;
    // How long after capture mode opens keys wait for the overlay to take the
    // keyboard; after that they reach whatever has it, as before.
    static constexpr double overlayKeyboardWait = 1.0;
    // The longest wait, when a trigger's terminator reached the host field,
    // for the keyboard to have seen every key that followed it there.
    static constexpr std::chrono::milliseconds keysSeenTimeout{500};
    // A removal that has not edited the field this long after its trigger
    // gives up: the trigger stays (a host that does not answer, a stopped one).
    static constexpr double removalTimeLimit = 1.5;

    // Runs a block once the key in hand has been answered (the event tap's
    // EventTapFactory::performAfterEvent).
    using AfterKey = std::function<void(std::function<void()>)>;

    // Every reference must outlive the transition. `defaults` supplies the
    // folders of the pre-check; `handoff` takes what the transition ends in.
    CaptureTriggerTransition(MainLoop& mainLoop, const Clock& clock, Workspace& workspace,
                             FocusedField& field, SyntheticEventPoster& eventPoster,
                             NotificationCenter& notificationCenter, const UserDefaults& defaults,
                             PassiveTriggerWatch& passiveWatch, CaptureTransitionHandoff& handoff);
    // Waits for a removal already running; removals still queued do nothing.
    ~CaptureTriggerTransition();
    CaptureTriggerTransition(const CaptureTriggerTransition&) = delete;
    CaptureTriggerTransition& operator=(const CaptureTriggerTransition&) = delete;

    // --- Event-tap thread (and any other thread) ---

    // Capture mode is open: the tap passes every key through to the overlay.
    bool isCaptureModeActiveThreadSafe() const { return phase_.load().captureOpen; }
    // A trigger was accepted and capture mode is not open yet: the tap swallows
    // every key-down except the Delete keys this process posts.
    bool isCaptureTransitionThreadSafe() const { return phase_.load().holding; }
    // Capture mode opened less than overlayKeyboardWait ago: the overlay may not
    // hold the keyboard yet (the window system gives it the focus a moment
    // later), and a key passed now would reach the host field instead.
    bool isOverlayOpeningThreadSafe() const;
    // Either of the first two, read at once.
    bool isCapturePipelineBusyThreadSafe() const { return phase_.load().busy(); }

    // Offers one key event to the passive trigger detection. True exactly when
    // this key completed a trigger that was accepted: the caller swallows it
    // and the transition has begun (the keys after it are swallowed). Never
    // blocks on another thread's work and makes no Accessibility call. What
    // wakes other threads (the removal, the main thread's notices) is handed
    // to `afterKey`, so that the key never waits for it; without one it
    // happens before this returns.
    bool handleKeyEvent(const KeyEvent& event, const AfterKey& afterKey = {});

    // The keyboard is still with the window the trigger was typed in (or with
    // this program, whose overlay takes it): only then are keys held for the
    // capture. Reads memory only.
    bool focusStaysWithCapture() const;
    // A key typed while a capture opens (a transition under way, or the
    // overlay not holding the keyboard yet). True: kept for the overlay, the
    // tap swallows it. False: the key goes where it was typed, either
    // because the keyboard went elsewhere (the main thread is told, once,
    // through the handoff's focusMoved(), which gives up what was opening),
    // or because the keys held for a cancelled capture have all gone back to
    // their window and nothing holds keys any more.
    bool holdKeyForCapture(const KeyEvent& event, const AfterKey& afterKey = {});
    // A key passed to one of this program's windows, which has the keyboard:
    // while the capture's overlay opens, keys held after it wait for the
    // overlay to have it (CaptureKeyBacklog::passedLive).
    void passedToOwnWindow(const KeyEvent& event);

    // Empties every buffer, forgets the typing fingerprint and lets keys pass
    // again: the transition in flight holds none (its removal goes on, and its
    // capture still opens unless a newer trigger began meanwhile). Capture
    // mode stays as it is.
    void resetPassiveTriggerState();
    // Where no focus tracking tells of a new field, the keyboard does: the
    // working buffer starts from the text before the new field's caret (the
    // buffers parked for other fields stay). Nothing while a trigger is taken
    // out or its capture is open, whose end clears it.
    void startPassiveBufferInField(std::u16string_view textBeforeCaret);
    // Capture mode ends (main thread): the trigger buffers are emptied and
    // capture mode's flag lowered. A transition still taking its trigger out
    // is cancelled but keeps holding keys until its removal is over: keys
    // that reached the field meanwhile would land amid the removal's edit
    // (and Delete keys might take them); those held then go back to the
    // field once the trigger is out, ahead of the keys typed after them.
    void captureModeEnded();

    // A transition under way opens no capture once its removal is over.
    void cancelTransition();

    // --- Main thread ---

    // The keyboard may have gone to another window: a transition whose
    // removal is under way and whose window lost it ends now (no capture, the
    // overlay shown ahead withdrawn, the keys held dropped with one line
    // saying how many). True when one ended.
    bool endTransitionIfFocusMoved();

    // Capture mode opened: the tap passes keys from now on.
    void captureModeOpened();
    // The keyboard may have moved (another window or application in front):
    // keys waiting to go back to their window look again.
    void keyboardMayHaveMoved() { giveBack_.keyboardMayHaveMoved(); }
    // The keys kept for the overlay (take and clear them on the main thread).
    CaptureKeyBacklog& keyBacklog() { return keyBacklog_; }

private:
    struct TriggerRemoval {
        std::shared_ptr<CaptureTarget> target;
        std::string triggerBody;
        int documentTriggerLength = 0;
        std::uint64_t generation = 0;
        // The key that completed the trigger reached the host field.
        bool terminatorDelivered = false;
        // Clock time the trigger was accepted.
        double acceptedAt = 0;
    };

    // Event-tap thread: acts on what the passive trigger watch made of a key
    // it did not merely append.
    bool handlePassiveOutcome(PassiveOutcome outcome, const KeyEvent& event, const AfterKey& afterKey);
    void startTransition(PassiveOutcome outcome, const KeyEvent& terminator, const AfterKey& afterKey);
    void postHideSuggestions();

    // Transition queue: removes the typed trigger, then hops to the main thread.
    void runTriggerRemoval(const TriggerRemoval& removal);
    // Transition queue: the removal left the trigger in the field, which
    // gets the key that ended it too, as typed, once, where the trigger
    // `standsAtCaret` (the key is dropped otherwise).
    void typeTerminatorBack(bool standsAtCaret);
    // Transition queue: whether the removal may still edit the host field.
    bool removalMayProceed(const TriggerRemoval& removal) const;

    // Main thread.
    void presentOverlay(const TriggerRemoval& removal, const Rect& caret);
    // `removal` took the trigger, and what reached the field after it, out, or not.
    void finishTransition(const TriggerRemoval& removal, const std::optional<Rect>& caret,
                          HostTriggerRemover::Outcome outcome);
    // The transition `generation` opens no capture (or its capture ended as it
    // opened): the keys it held go back to their window, in order, those
    // typed meanwhile behind them, and only then does it stop holding keys.
    // `triggerStays`: the removal left the trigger in the field, and no capture
    // opened for it: the terminator swallowed with it goes back first.
    void giveBackHeldKeys(std::uint64_t generation, bool deliveredTakenOut, bool triggerStays);
    // A key the tap swallows while a capture opens: its text, or its Delete,
    // goes into the overlay's message field, in the order typed. False when
    // nothing holds keys any more.
    bool keepKeyForOverlay(const KeyEvent& event, const AfterKey& afterKey);
    void failsafeCaptureTransition(std::uint64_t generation, int attempts);
    // Ends the transition `generation` without a capture, its overlay withdrawn.
    void abandonTransition(std::uint64_t generation);

    CaptureTransitionPhase phase_;
    // Clock time capture mode last opened.
    std::atomic<double> captureModeOpenedAt_{0};
    // The window the keyboard was with when the trigger was accepted or
    // capture mode opened (Workspace::frontmostWindowIdentifier).
    std::atomic<std::uint64_t> captureWindow_{0};
    // The key path told the main thread that the keyboard went elsewhere;
    // lowered when a transition starts or capture mode opens.
    std::atomic<bool> focusMoveReported_{false};
    CaptureKeyBacklog keyBacklog_;

    MainLoop& mainLoop_;
    const Clock& clock_;
    const Workspace& workspace_;
    const std::int32_t ownProcessIdentifier_;
    NotificationCenter& notificationCenter_;
    SyntheticEventPoster& eventPoster_;
    PassiveTriggerWatch& passiveWatch_;
    CaptureTransitionHandoff& handoff_;
    const CaptureFolderPreCheck folderPreCheck_;
    const HostTriggerRemover triggerRemover_;

    // Removals still queued when the transition goes find this set and stop.
    std::atomic<bool> destroying_{false};
    AliveToken alive_;
    // Drained first, while everything their work may touch still exists.
    CaptureKeyGiveBack giveBack_;
    std::unique_ptr<SerialQueue> captureTransitionQueue_;
};

}  // namespace qm
