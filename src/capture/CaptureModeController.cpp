/*
 * Runs one capture on the main thread. enter resets the state, starts a picker load if one is
 * needed, takes a snapshot of the host, shows the overlay, activates this program and then applies
 * any keys kept while the capture opened. Changes to the message go through
 * handleMessageInputChange, which drives the calculator preview and picker filtering, and each
 * change ends in publish, which runs the observers. takeCommitRequest either confirms a picker row
 * or hands the target out once. runExit tears everything down and hands the keyboard back to the
 * previous application only if this program is still in front.
 */
#include "capture/CaptureModeController.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/Log.h"
#include "capture/CaptureFailureNotice.h"
#include "capture/CaptureNotifications.h"
#include "capture/CaptureOverlayPanel.h"
#include "capture/CaptureTriggerTransition.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runtime/BackgroundTask.h"
#include "platform/runtime/MainLoop.h"
#include "platform/workspace/Workspace.h"
#include "targets/CalcExpressionEvaluator.h"
#include "targets/PickerFilteringTarget.h"

namespace qm {

namespace {

// The id of the single row through which a target's picker load reports a failure;
// applyPickerOptions looks for it.
constexpr const char* kFailureRowId = "error";
// Warning sign, variation selector 16, space: how a target's failure row begins.
constexpr std::string_view kFailureRowPrefix = "\u26A0\uFE0F ";

// Removes every occurrence, not only a leading one. The search resumes at the same offset because
// the erase shifts the later text there, so "⚠️ x ⚠️ y" becomes "x y".
std::string withoutFailurePrefix(std::string text)
{
    for (auto at = text.find(kFailureRowPrefix); at != std::string::npos;
         at = text.find(kFailureRowPrefix, at)) {
        text.erase(at, kFailureRowPrefix.size());
    }
    return text;
}

}  // namespace

CaptureModeController::CaptureModeController(MainLoop& mainLoop, Workspace& workspace,
                                             Accessibility& accessibility,
                                             NotificationCenter& notificationCenter,
                                             CaptureTriggerTransition& transition,
                                             const CaptureRouterModeServices& services)
    : mainLoop_(mainLoop), workspace_(workspace), notificationCenter_(notificationCenter),
      transition_(transition), backgroundQueue_(services.backgroundQueue),
      makeOverlayPanel_(services.makeOverlayPanel),
      caretBounds_(services.field, services.screens, services.mouse),
      // A capture started from one of this program's own windows keeps the previous host.
      hostFocus_(workspace, accessibility, [this] { return hostCaptureContext_; })
{
}

CaptureKeyBacklog::Ending CaptureModeController::enter(const std::shared_ptr<CaptureTarget>& target,
                                                       const std::optional<Rect>& knownCaret)
{
    // A null target changes nothing, not even a capture that is already open.
    if (!target) {
        return CaptureKeyBacklog::Ending::none;
    }
    currentTarget_ = target;
    messageInput_.clear();
    isCaptureModeActive_ = true;
    // Bumped first, so an exitSession call for the earlier capture no longer matches this one.
    ++session_;
    transition_.captureModeOpened();
    isTargetConfirmed_ = false;
    confirmedTarget_.reset();
    calcLivePreviewText_.reset();
    if (auto* filtering = dynamic_cast<PickerFilteringTarget*>(target.get())) {
        filtering->resetCache();
    }
    pickerOptions_.clear();
    selectedOption_.reset();
    // A load left from a capture entered again is cancelled before a new one starts, so its rows
    // never reach this capture.
    cancelPickerLoad();
    if (target->needsPicker()) {
        startPickerLoad(target);
    }

    // The caret is resolved before the host snapshot and the focus check, which may both come
    // after a slow application.
    const Rect caret = caretBounds_.resolve(knownCaret);
    // The host as it is before the overlay takes the keyboard and this
    // program activates itself below.
    hostCaptureContext_ = hostFocus_.snapshot();
    // The caret and the host were asked of an application that may answer
    // late or not at all (a stopped one waits out the bus's timeout), and the
    // person may have gone on to another window meanwhile: the overlay then
    // takes nothing from it, and the keys typed there stay there.
    if (!transition_.focusStaysWithCapture()) {
        Log::log("↪️ CaptureRouterController: The keyboard went to another window — no capture opened");
        // runExit lowers the transition's flags and clears the state just set up; no overlay was
        // shown.
        runExit();
        return CaptureKeyBacklog::Ending::none;
    }
    prepareOverlayPanel();
    if (overlayPanel_) {
        overlayPanel_->update(target->commandName());
        overlayPanel_->show(caret);
    }
    // Recorded before this program activates itself, so runExit can give the keyboard back to this
    // application.
    previouslyActiveApp_ = workspace_.frontmostApplication();
    workspace_.activate(workspace_.currentApplication().processIdentifier);
    Log::log(fmt::format("🚀 CaptureRouterController: Entered Capture Mode for target '{}'",
                         target->commandName()));
    // applyKeyBacklog publishes through handleMessageInputChange, so publish runs only on the
    // other path.
    if (!transition_.keyBacklog().empty()) {
        return applyKeyBacklog();
    }
    publish();
    return CaptureKeyBacklog::Ending::none;
}

CaptureKeyBacklog::Ending CaptureModeController::applyKeyBacklog()
{
    CaptureKeyBacklog& backlog = transition_.keyBacklog();
    // Does nothing when no capture is open or nothing kept is due.
    if (!isCaptureModeActive_ || backlog.empty()) {
        return CaptureKeyBacklog::Ending::none;
    }
    // take consumes the current message and returns it with the kept keys applied. For example,
    // "ab" with a Delete and then "c" kept becomes "a", then "ac".
    CaptureKeyBacklog::Taken taken = backlog.take(std::move(messageInput_));
    messageInput_ = std::move(taken.message);
    handleMessageInputChange(messageInput_);
    return taken.ending;
}

void CaptureModeController::presentOverlay(const std::shared_ptr<CaptureTarget>& target, const Rect& caret,
                                           std::uint64_t generation)
{
    // Only shown ahead of a capture; the overlay of an open capture is not moved, and an
    // off-screen caret shows nothing.
    if (isCaptureModeActive_ || !caretBounds_.isOnScreen(caret)) {
        return;
    }
    prepareOverlayPanel();
    if (overlayPanel_) {
        overlayPanel_->present(caret, target->commandName());
        // The generation is remembered so that a withdrawal for a different generation leaves this
        // overlay up.
        presentedGeneration_ = generation;
    }
}

void CaptureModeController::withdrawPresentedOverlay(std::uint64_t generation)
{
    // Hides only the overlay of this same generation, and only if no capture opened over it since.
    if (presentedGeneration_ == generation && !isCaptureModeActive_ && overlayPanel_) {
        overlayPanel_->hide();
    }
}

void CaptureModeController::prepareOverlayPanel()
{
    if (!overlayPanel_ && makeOverlayPanel_) {
        overlayPanel_ = makeOverlayPanel_();
    }
}

void CaptureModeController::startPickerLoad(const std::shared_ptr<CaptureTarget>& target)
{
    // The load runs on the background queue, and its rows come back through mainLoop_ wrapped in
    // alive_.guard. The target is captured by shared_ptr, so it lives through the load.
    activePickerOptionsLoadTask_ = BackgroundTask::run(
        backgroundQueue_, mainLoop_,
        [target](const CancellationToken& cancellation) { return target->pickerOptions(cancellation); },
        alive_.guard([this, target](std::vector<PickerOption> options) {
            applyPickerOptions(target, std::move(options));
        }));
}

void CaptureModeController::cancelPickerLoad()
{
    if (activePickerOptionsLoadTask_) {
        // Reset after cancelling, so a later cancelPickerLoad does nothing.
        activePickerOptionsLoadTask_->cancel();
        activePickerOptionsLoadTask_.reset();
    }
}

void CaptureModeController::applyPickerOptions(const std::shared_ptr<CaptureTarget>& target,
                                               std::vector<PickerOption> options)
{
    // A load cancelled by the end of its capture never reports (BackgroundTask).
    if (options.size() == 1 && options.front().id == kFailureRowId) {
        // The prefix is stripped so the notice shows only the target's message. The capture is
        // closed before the notice is posted.
        const std::string detail = withoutFailurePrefix(options.front().displayName);
        runExit();
        CaptureFailureNotice::guided(target->commandName(), detail, /*saved=*/false)
            .post(notificationCenter_);
        return;
    }
    pickerOptions_ = std::move(options);
    // Highlights the first row; an empty list leaves nothing selected.
    selectedOption_ = pickerOptions_.empty() ? std::nullopt : std::optional(pickerOptions_.front());
    publish();
}

void CaptureModeController::handleMessageInputChange(const std::string& text)
{
    // The calculator target is recognised by its command name alone.
    if (currentTarget_ && currentTarget_->commandName() == "calc") {
        updateCalcLivePreview(text);
    }
    auto* filtering = dynamic_cast<PickerFilteringTarget*>(currentTarget_.get());
    // Filters only while no row is confirmed, since after that the text is the message itself.
    // Each change moves the highlight back to the first filtered row.
    if (filtering && filtering->needsPicker() && !isTargetConfirmed_) {
        pickerOptions_ = filtering->filteredOptions(text);
        selectedOption_ = pickerOptions_.empty() ? std::nullopt : std::optional(pickerOptions_.front());
    }
    publish();
}

void CaptureModeController::updateCalcLivePreview(const std::string& text)
{
    calcLivePreviewText_ = CalcExpressionEvaluator::previewEvaluate(text);
    notificationCenter_.post(CaptureNotifications::updateCapturePanelSize);
}

void CaptureModeController::confirmSelectedTarget()
{
    // Acts only for a picker-filtering target with a highlighted row.
    if (!dynamic_cast<PickerFilteringTarget*>(currentTarget_.get()) || !selectedOption_) {
        return;
    }
    confirmedTarget_ = selectedOption_;
    isTargetConfirmed_ = true;
    // The text typed so far was only the filter, so the field is emptied for the message.
    messageInput_.clear();
    pickerOptions_.clear();
    selectedOption_.reset();
    publish();
}

void CaptureModeController::returnToPicker()
{
    if (!dynamic_cast<PickerFilteringTarget*>(currentTarget_.get()) || !isTargetConfirmed_) {
        return;
    }
    isTargetConfirmed_ = false;
    confirmedTarget_.reset();
    messageInput_.clear();
    // Confirming cleared pickerOptions_, so the rows are loaded again from scratch.
    cancelPickerLoad();
    startPickerLoad(currentTarget_);
    publish();
}

void CaptureModeController::setMessageInput(std::string text)
{
    messageInput_ = std::move(text);
    publish();
}

void CaptureModeController::setSelectedOption(std::optional<PickerOption> option)
{
    selectedOption_ = std::move(option);
    publish();
}

std::optional<CaptureCommitRequest> CaptureModeController::takeCommitRequest()
{
    if (!currentTarget_) {
        return std::nullopt;
    }
    if (dynamic_cast<PickerFilteringTarget*>(currentTarget_.get()) && !isTargetConfirmed_) {
        // Return in the picker confirms the highlighted row; nothing is sent.
        confirmSelectedTarget();
        return std::nullopt;
    }
    // The target is moved out, so a second Return finds none at the null check and sends nothing.
    // The confirmed row wins over the highlighted one.
    CaptureCommitRequest request{
        .target = std::move(currentTarget_),
        .text = messageInput_,
        .option = confirmedTarget_ ? confirmedTarget_ : selectedOption_,
        .session = session_,
    };
    // Reset after the move, so the null check holds whatever state the moved-from pointer was left
    // in.
    currentTarget_.reset();
    return request;
}

void CaptureModeController::cancel()
{
    // The transition is cancelled first, so a trigger removal still running opens no capture
    // afterwards.
    transition_.cancelTransition();
    exit();
    Log::log("⎋ CaptureRouterController: Canceled capture mode");
}

void CaptureModeController::exit()
{
    // On the main thread the exit runs at once; elsewhere it is posted and skipped if the
    // controller is gone by then.
    if (mainLoop_.isMainThread()) {
        runExit();
        return;
    }
    mainLoop_.post(alive_.guard([this] { runExit(); }));
}

void CaptureModeController::exitSession(std::uint64_t session)
{
    // An exit for an earlier session does nothing once a newer capture has opened.
    if (session == session_) {
        runExit();
    }
}

void CaptureModeController::runExit()
{
    cancelPickerLoad();
    isCaptureModeActive_ = false;
    transition_.captureModeEnded();
    currentTarget_.reset();
    messageInput_.clear();
    isTargetConfirmed_ = false;
    confirmedTarget_.reset();
    calcLivePreviewText_.reset();
    if (overlayPanel_) {
        overlayPanel_->hide();
    }
    // 0 means no overlay is shown ahead, so a later withdrawal for the old generation matches
    // nothing.
    presentedGeneration_ = 0;
    // Back to the application the capture was typed in, unless the person
    // has gone on to another one: its window keeps the keyboard.
    if (previouslyActiveApp_ &&
        workspace_.frontmostProcessIdentifier() == workspace_.currentApplication().processIdentifier) {
        // Only while this program is still in front; if the person moved to another application,
        // that one keeps the keyboard.
        workspace_.activate(previouslyActiveApp_->processIdentifier);
    }
    previouslyActiveApp_.reset();
    publish();
}

CaptureOverlayState CaptureModeController::captureState() const
{
    // A copy of the state at this moment; later changes do not touch it.
    return CaptureOverlayState{
        .isCaptureModeActive = isCaptureModeActive_,
        .commandName = currentTarget_ ? currentTarget_->commandName() : std::string(),
        .targetNeedsPicker = currentTarget_ && currentTarget_->needsPicker(),
        .messageInput = messageInput_,
        .pickerOptions = pickerOptions_,
        .selectedOption = selectedOption_,
        .isTargetConfirmed = isTargetConfirmed_,
        .confirmedTarget = confirmedTarget_,
        .calcLivePreviewText = calcLivePreviewText_,
    };
}

CaptureModeController::ObserverId CaptureModeController::addObserver(std::function<void()> observer)
{
    // Ids start at 1 and are never reused, so removing a stale id cannot drop a newer observer.
    const ObserverId id = nextObserverId_++;
    // Held by shared_ptr, so publish's copy shares each function instead of copying it.
    observers_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(observer)));
    return id;
}

void CaptureModeController::removeObserver(ObserverId id)
{
    // Removing an id that is not present does nothing.
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void CaptureModeController::publish()
{
    // A copy: observers may add or remove observers while they run.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers) {
        // An observer that an earlier one removed during this round is skipped; observers added
        // during the round first run at the next publish.
        const bool stillObserving = std::any_of(observers_.begin(), observers_.end(),
                                                [id = id](const auto& entry) { return entry.first == id; });
        // An empty function is skipped.
        if (stillObserving && *observer) {
            (*observer)();
        }
    }
}

}  // namespace qm
