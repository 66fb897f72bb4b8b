#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/CaptureCommitController.h"
#include "capture/CaptureKeyBacklog.h"
#include "capture/CaptureModeController.h"
#include "capture/CaptureOverlayState.h"
#include "capture/CaptureRouterModeServices.h"
#include "capture/CaptureTargetRegistry.h"
#include "capture/CaptureTransitionHandoff.h"
#include "capture/CaptureTriggerTransition.h"
#include "capture/FocusFingerprint.h"
#include "capture/HostTriggerRemover.h"
#include "capture/PassiveTriggerWatch.h"
#include "platform/accessibility/AXUIElement.h"
#include "platform/keyboard/KeyEvent.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runtime/AliveToken.h"
#include "records/HostCaptureContext.h"
#include "targets/CaptureTarget.h"

namespace qm {

class Accessibility;
class CaptureOverlayPanel;
class Clock;
class MainLoop;
class SyntheticEventPoster;
class UserDefaults;
class Workspace;

// The capture router: watches what the user types in other applications for a
// "//" trigger (two slashes, a command word, Space or Return), removes the typed
// trigger from the host field, runs capture mode in the overlay at the caret
// and, on Return, hands the typed line to the target and records the outcome.
//
// It owns and wires the parts, each on its own threads with its own state: the
// passive trigger watch (the typed and parked buffers; the tap and the focus
// tracking), the trigger transition (the tap thread and the transition queue:
// the flags the tap reads and the trigger's removal), capture mode (the main
// thread: the open capture and its overlay) and the commit (the main thread,
// then the background queue: the permissions, the sends, the outcome). What
// it forwards keeps the thread of the part it goes to. Destroy the router on
// the main thread: its parts' delayed main-thread work and the reports of
// their background work check that they still live.
class CaptureRouterController : private CaptureTransitionHandoff {
public:
    static constexpr std::size_t passiveBufferLimit = PassiveTriggerWatch::bufferLimit;
    static constexpr double overlayKeyboardWait = CaptureTriggerTransition::overlayKeyboardWait;

    // Every reference must outlive the controller. `defaults` supplies the
    // Obsidian vault and Logseq graph folders of the pre-check; `registry` the
    // targets the triggers name; `services` what capture mode and the commit
    // work with.
    CaptureRouterController(MainLoop& mainLoop, const Clock& clock, Workspace& workspace,
                            Accessibility& accessibility, SyntheticEventPoster& eventPoster,
                            NotificationCenter& notificationCenter, const UserDefaults& defaults,
                            CaptureTargetRegistry registry, CaptureRouterModeServices services);
    ~CaptureRouterController();
    CaptureRouterController(const CaptureRouterController&) = delete;
    CaptureRouterController& operator=(const CaptureRouterController&) = delete;

    // --- Event-tap thread (and any other thread): the trigger transition's ---

    using AfterKey = CaptureTriggerTransition::AfterKey;

    bool isCaptureModeActiveThreadSafe() const { return transition_.isCaptureModeActiveThreadSafe(); }
    bool isCaptureTransitionThreadSafe() const { return transition_.isCaptureTransitionThreadSafe(); }
    bool isOverlayOpeningThreadSafe() const { return transition_.isOverlayOpeningThreadSafe(); }
    bool isCapturePipelineBusyThreadSafe() const { return transition_.isCapturePipelineBusyThreadSafe(); }
    bool focusStaysWithCapture() const { return transition_.focusStaysWithCapture(); }
    bool holdKeyForCapture(const KeyEvent& event, const AfterKey& afterKey = {})
    {
        return transition_.holdKeyForCapture(event, afterKey);
    }
    bool handleKeyEvent(const KeyEvent& event, const AfterKey& afterKey = {})
    {
        return transition_.handleKeyEvent(event, afterKey);
    }
    // Empties the working and the parked buffers and ends a transition in
    // flight; capture mode itself stays as it is.
    void clearPassiveBuffer() { transition_.resetPassiveTriggerState(); }

    // --- Capture mode (main thread): see CaptureModeController ---

    // Opens capture mode for `target`. Any thread: the work is handed to the
    // main loop unless the caller is on it.
    void enterCaptureModeUI(const std::shared_ptr<CaptureTarget>& target);
    void handleMessageInputChange(const std::string& text) { captureMode_.handleMessageInputChange(text); }
    // The keys held for the overlay while it opened go into its message now
    // (and a Return or Esc among them ends the capture). The overlay asks
    // before it takes a key itself: a held key handed over later would land
    // after keys typed after it.
    void applyKeyBacklog() override;
    void confirmSelectedTarget() { captureMode_.confirmSelectedTarget(); }
    void returnToPicker() { captureMode_.returnToPicker(); }

    // Return in the overlay. For a picker-filtering target with no confirmed
    // row it only confirms the highlighted one. Otherwise it commits the line
    // (see CaptureCommitController) and returns at once, having taken the
    // target: a second Return before capture mode ends sends nothing.
    void commitCapture();

    // Leaves capture mode without sending anything and resets the passive
    // trigger state. The overlay calls it for Esc and outside clicks, the
    // event tap on every tap disable, whether or not a capture is open. A
    // trigger whose removal is still running opens no capture afterwards.
    void cancelCapture();

    // Ends the capture the person left for another window (the overlay
    // found it no longer has the keyboard, or the focus moved): a line typed
    // into it is kept in the recovery log, not dropped as Esc drops it.
    void endLeftCapture();

    // See CaptureCommitController::keepOpenCapture.
    bool keepOpenCapture(const std::exception& reason) const { return commit_.keepOpenCapture(reason); }
    // See CaptureCommitController::settleSends.
    std::size_t settleSends(std::chrono::milliseconds limit, const std::exception& reason)
    {
        return commit_.settleSends(limit, reason);
    }

    bool isCaptureModeActive() const { return captureMode_.isCaptureModeActive(); }
    bool hasSendsUnderWay() const { return commit_.hasSendsUnderWay(); }
    const std::shared_ptr<CaptureTarget>& currentTarget() const { return captureMode_.currentTarget(); }
    const std::string& messageInput() const { return captureMode_.messageInput(); }
    // The overlay's two-way binding of its message field.
    void setMessageInput(std::string text) { captureMode_.setMessageInput(std::move(text)); }
    const std::vector<PickerOption>& pickerOptions() const { return captureMode_.pickerOptions(); }
    const std::optional<PickerOption>& selectedOption() const { return captureMode_.selectedOption(); }
    // The overlay's picker navigation.
    void setSelectedOption(std::optional<PickerOption> option)
    {
        captureMode_.setSelectedOption(std::move(option));
    }
    CaptureOverlayState captureState() const { return captureMode_.captureState(); }

    using CaptureStateObserverId = CaptureModeController::ObserverId;
    CaptureStateObserverId addCaptureStateObserver(std::function<void()> observer)
    {
        return captureMode_.addObserver(std::move(observer));
    }
    void removeCaptureStateObserver(CaptureStateObserverId id) { captureMode_.removeObserver(id); }
    bool isTargetConfirmed() const { return captureMode_.isTargetConfirmed(); }
    const std::optional<PickerOption>& confirmedTarget() const { return captureMode_.confirmedTarget(); }
    const std::optional<std::string>& calcLivePreviewText() const
    {
        return captureMode_.calcLivePreviewText();
    }
    const HostCaptureContext& hostCaptureContext() const { return captureMode_.hostCaptureContext(); }
    const std::shared_ptr<CaptureOverlayPanel>& overlayPanel() const { return captureMode_.overlayPanel(); }
    // Makes the overlay now, ahead of the first capture, which then only has
    // to show it: a window made and laid out while the person waits for it
    // takes a good part of a second. Main thread; nothing once it exists.
    void prepareOverlayPanel() { captureMode_.prepareOverlayPanel(); }

    // --- Focus tracking (main thread): the passive trigger watch's ---

    static FocusFingerprint focusFingerprint(const std::string& bundleId, const AXUIElement& element)
    {
        return PassiveTriggerWatch::focusFingerprint(bundleId, element);
    }
    static bool isTransientFocusRole(std::string_view role)
    {
        return PassiveTriggerWatch::isTransientFocusRole(role);
    }
    void noteTypingFocus(const std::string& bundleId, const AXUIElement& element)
    {
        passiveWatch_.noteTypingFocus(bundleId, element);
    }
    void noteTypingFocus(FocusFingerprint fingerprint)
    {
        passiveWatch_.noteTypingFocus(std::move(fingerprint));
    }
    void suspendPassiveBuffer(const std::string& bundleId, const AXUIElement& element)
    {
        passiveWatch_.suspend(bundleId, element);
    }
    void suspendPassiveBuffer(const FocusFingerprint& fingerprint) { passiveWatch_.suspend(fingerprint); }
    // What was typed, and whether a terminator could now complete a trigger there.
    PassiveTriggerWatch& passiveTriggerWatch() { return passiveWatch_; }
    void restorePassiveBufferIfMatching(const std::string& bundleId, const AXUIElement& element)
    {
        passiveWatch_.restoreIfMatching(bundleId, element);
    }
    void restorePassiveBufferIfMatching(FocusFingerprint fingerprint)
    {
        passiveWatch_.restoreIfMatching(std::move(fingerprint));
    }
    // Where no focus tracking tells of a new field, the keyboard does: the
    // working buffer starts from the text before the new field's caret (the
    // buffers parked for other fields stay). Any thread; nothing while a
    // trigger is taken out or its capture is open, whose end clears it.
    void startPassiveBufferInField(std::u16string_view textBeforeCaret)
    {
        if (!isCapturePipelineBusyThreadSafe()) {
            passiveWatch_.startField(textBeforeCaret);
        }
    }
    void suspendPassiveBufferForAppSwitch(const std::optional<std::string>& previousBundleId,
                                          const std::optional<AXUIElement>& previousElement)
    {
        passiveWatch_.suspendForAppSwitch(previousBundleId, previousElement);
    }

private:
    // What the trigger transition hands over, on the main thread.
    void presentOverlay(const std::shared_ptr<CaptureTarget>& target, const Rect& caret,
                        std::uint64_t generation) override;
    void openCapture(const std::shared_ptr<CaptureTarget>& target, const std::optional<Rect>& caret) override;
    void withdrawOverlay(std::uint64_t generation) override;
    void focusMoved() override;
    // Another application came in front: like a click outside the overlay.
    void applicationActivated(const Notification& notification);
    // Carries out the Return or Esc among the keys typed while the capture opened.
    void endAsTyped(CaptureKeyBacklog::Ending ending);

    MainLoop& mainLoop_;
    Workspace& workspace_;
    const CaptureTargetRegistry registry_;
    CaptureModeController captureMode_;
    CaptureCommitController commit_;
    AliveToken alive_;
    NotificationCenter::ObserverToken activationObserver_;
    // The watch and the transition last, side by side: every key edits the
    // watch's buffer and reads the transition's flags, which a key after a
    // pause finds cold. The transition is destroyed first: it waits for a
    // removal under way, while everything the removal touches still exists.
    PassiveTriggerWatch passiveWatch_;
    CaptureTriggerTransition transition_;
};

}  // namespace qm
