#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/CaptureCommitRequest.h"
#include "capture/CaptureKeyBacklog.h"
#include "capture/CaptureOverlayState.h"
#include "capture/CaptureRouterModeServices.h"
#include "capture/CaretBoundsLookup.h"
#include "platform/display/Rect.h"
#include "platform/runtime/AliveToken.h"
#include "platform/runtime/CancellationToken.h"
#include "platform/workspace/RunningApplication.h"
#include "records/HostCaptureContext.h"
#include "records/HostFocus.h"
#include "targets/CaptureTarget.h"
#include "targets/PickerOption.h"

namespace qm {

class Accessibility;
class CaptureOverlayPanel;
class CaptureTriggerTransition;
class MainLoop;
class NotificationCenter;
class Workspace;

// One open capture: the target, the line being typed, the picker and its
// background load, the calculator's live result, the host the capture was
// typed in, and the overlay that shows it all at the caret. Every member runs
// on the main thread, except exit(), which any thread may call; the state is
// the main thread's alone. Opening and closing raise and lower the trigger
// transition's flags that the event tap reads.
class CaptureModeController {
public:
    // Every reference must outlive the controller; `services` gives the
    // screens and mouse of the caret lookup, the background queue of picker
    // loads and the overlay's factory.
    CaptureModeController(MainLoop& mainLoop, Workspace& workspace, Accessibility& accessibility,
                          NotificationCenter& notificationCenter, CaptureTriggerTransition& transition,
                          const CaptureRouterModeServices& services);
    CaptureModeController(const CaptureModeController&) = delete;
    CaptureModeController& operator=(const CaptureModeController&) = delete;

    // Opens capture mode for `target` at `knownCaret` (else at the caret looked
    // up now): resets the capture state, starts the picker load of a target
    // that needs one, takes the host context, shows the overlay and activates
    // this program. Entering again while a capture is open starts over. Keys
    // kept while the capture opened go into the message field; returns how
    // they ended the capture, which the caller carries out.
    [[nodiscard]] CaptureKeyBacklog::Ending enter(const std::shared_ptr<CaptureTarget>& target,
                                                  const std::optional<Rect>& knownCaret);
    // Puts the keys kept since into the open capture's message field; returns
    // how they ended it, which the caller carries out (the router's
    // applyKeyBacklog is the overlay's).
    [[nodiscard]] CaptureKeyBacklog::Ending applyKeyBacklog();

    // Shows the overlay at `caret` for the transition `generation` ahead of its
    // capture, the keyboard left with the field; not over an open capture or off screen.
    void presentOverlay(const std::shared_ptr<CaptureTarget>& target, const Rect& caret,
                        std::uint64_t generation);
    // Hides the overlay shown for `generation` if its capture never opened.
    void withdrawPresentedOverlay(std::uint64_t generation);

    // The overlay's message field changed to `text`. For "calc" it updates the
    // live result; for a picker-filtering target whose row is not confirmed yet
    // it filters the picker.
    void handleMessageInputChange(const std::string& text);
    // Confirms the highlighted row of a picker-filtering target: the message
    // field is emptied for the message itself.
    void confirmSelectedTarget();
    // Drops a confirmed row and the message and loads the picker's rows again.
    void returnToPicker();
    void setMessageInput(std::string text);
    void setSelectedOption(std::optional<PickerOption> option);

    // Return: the line to send, the target taken from the capture so that a
    // second Return sends nothing. None without a target, and none for a
    // picker-filtering target with no confirmed row, whose highlighted row
    // this confirms instead.
    std::optional<CaptureCommitRequest> takeCommitRequest();

    // Leaves capture mode without sending anything and resets the passive
    // trigger state. The overlay calls it for Esc and outside clicks, the
    // event tap on every tap disable, whether or not a capture is open. A
    // trigger whose removal is still running opens no capture afterwards.
    // Any thread.
    void cancel();
    // Ends capture mode: clears the capture state, hides the overlay and
    // activates the application the user was typing in. Any thread.
    void exit();
    // Ends capture mode only while it still shows the capture `session`.
    void exitSession(std::uint64_t session);

    bool isCaptureModeActive() const { return isCaptureModeActive_; }
    const std::shared_ptr<CaptureTarget>& currentTarget() const { return currentTarget_; }
    const std::string& messageInput() const { return messageInput_; }
    const std::vector<PickerOption>& pickerOptions() const { return pickerOptions_; }
    const std::optional<PickerOption>& selectedOption() const { return selectedOption_; }
    bool isTargetConfirmed() const { return isTargetConfirmed_; }
    const std::optional<PickerOption>& confirmedTarget() const { return confirmedTarget_; }
    const std::optional<std::string>& calcLivePreviewText() const { return calcLivePreviewText_; }
    // The application the current or last capture was typed in; kept after
    // capture mode ends, for the landing confirmation of a send still running.
    const HostCaptureContext& hostCaptureContext() const { return hostCaptureContext_; }
    CaptureOverlayState captureState() const;

    // Observers run after every operation that changed the state (possibly
    // with nothing changed). An observer may add or remove observers, itself included.
    using ObserverId = std::uint64_t;
    ObserverId addObserver(std::function<void()> observer);
    void removeObserver(ObserverId id);

    const std::shared_ptr<CaptureOverlayPanel>& overlayPanel() const { return overlayPanel_; }
    // Makes the overlay now, if it does not exist yet.
    void prepareOverlayPanel();

private:
    void startPickerLoad(const std::shared_ptr<CaptureTarget>& target);
    void cancelPickerLoad();
    void applyPickerOptions(const std::shared_ptr<CaptureTarget>& target, std::vector<PickerOption> options);
    void updateCalcLivePreview(const std::string& text);
    void publish();
    void runExit();

    MainLoop& mainLoop_;
    Workspace& workspace_;
    NotificationCenter& notificationCenter_;
    CaptureTriggerTransition& transition_;
    ConcurrentQueue& backgroundQueue_;
    const CaptureRouterModeServices::OverlayPanelFactory makeOverlayPanel_;
    const CaretBoundsLookup caretBounds_;
    HostFocus hostFocus_;

    bool isCaptureModeActive_ = false;
    // Counts the captures opened; a commit remembers the one it came from.
    std::uint64_t session_ = 0;
    std::string messageInput_;
    std::shared_ptr<CaptureTarget> currentTarget_;
    std::optional<PickerOption> selectedOption_;
    std::vector<PickerOption> pickerOptions_;
    bool isTargetConfirmed_ = false;
    std::optional<PickerOption> confirmedTarget_;
    std::optional<std::string> calcLivePreviewText_;
    HostCaptureContext hostCaptureContext_;
    // Before the overlay: its view stops observing when the overlay goes.
    std::vector<std::pair<ObserverId, std::shared_ptr<std::function<void()>>>> observers_;
    ObserverId nextObserverId_ = 1;
    std::shared_ptr<CaptureOverlayPanel> overlayPanel_;
    // The transition whose overlay was shown ahead of its capture (0: none).
    std::uint64_t presentedGeneration_ = 0;
    std::optional<RunningApplication> previouslyActiveApp_;
    std::optional<CancellationToken> activePickerOptionsLoadTask_;
    AliveToken alive_;
};

}  // namespace qm
