#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "capture/CaptureCommitController.h"
#include "capture/CaptureKeyBacklog.h"
#include "capture/CaptureModeController.h"
#include "capture/CaptureRouterModeServices.h"
#include "capture/CaptureTargetRegistry.h"
#include "capture/CaptureTransitionHandoff.h"
#include "capture/CaptureTriggerTransition.h"
#include "capture/PassiveTriggerWatch.h"
#include "platform/display/Rect.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runtime/AliveToken.h"
#include "targets/CaptureTarget.h"

namespace qm {

class Accessibility;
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
// It owns its four parts, wires them to each other, and hands them out;
// callers use the part they need. Each part's header tells its threads:
// - PassiveTriggerWatch keeps the typed and the parked buffers (the tap and
//   the focus tracking);
// - CaptureTriggerTransition takes an accepted trigger out of its field and
//   keeps the flags the tap reads for every key (the tap thread, the
//   transition and give-back queues);
// - CaptureModeController runs the open capture and its overlay (the main
//   thread);
// - CaptureCommitController sends a committed line and records the outcome
//   (the main thread, then the background queue).
// What is its own is what spans them: what the transition hands over (the
// overlay shown ahead, the capture opened), the keys held while a capture
// opened carried out (a Return among them commits, an Escape cancels), and a
// capture ended when another application comes in front. Destroy the router
// on the main thread: its parts' delayed main-thread work and the reports of
// their background work check that they still live.
class CaptureRouterController : private CaptureTransitionHandoff {
public:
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

    PassiveTriggerWatch& passiveWatch() { return passiveWatch_; }
    const PassiveTriggerWatch& passiveWatch() const { return passiveWatch_; }
    CaptureTriggerTransition& triggerTransition() { return transition_; }
    const CaptureTriggerTransition& triggerTransition() const { return transition_; }
    CaptureModeController& captureMode() { return captureMode_; }
    const CaptureModeController& captureMode() const { return captureMode_; }
    CaptureCommitController& commit() { return commit_; }
    const CaptureCommitController& commit() const { return commit_; }

    // Opens capture mode for `target`. Any thread: the work is handed to the
    // main loop unless the caller is on it.
    void enterCaptureModeUI(const std::shared_ptr<CaptureTarget>& target);
    // The keys held for the overlay while it opened go into its message now
    // (and a Return or Esc among them ends the capture). The overlay asks
    // before it takes a key itself: a held key handed over later would land
    // after keys typed after it. Main thread.
    void applyKeyBacklog() override;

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
