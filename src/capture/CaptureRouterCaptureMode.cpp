/*
 * Runs capture mode on the main thread. Entering a capture resets every per-capture field and
 * bumps the session counter. It starts the picker load, shows the overlay at the caret and
 * activates this program. Then it replays any keys typed early. Each edit goes through filtering
 * and the calc preview before publishCaptureState notifies observers. Picker options load on the
 * background queue and come back through the main loop. A lone failure row ends the capture with a
 * notice.
 */
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/Log.h"
#include "capture/CaptureFailureNotice.h"
#include "capture/CaptureNotifications.h"
#include "capture/CaptureOverlayPanel.h"
#include "capture/CaptureRouterController.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runtime/BackgroundTask.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/ConcurrentQueue.h"
#include "platform/runtime/MainLoop.h"
#include "platform/workspace/Workspace.h"
#include "targets/CalcExpressionEvaluator.h"
#include "targets/PickerFilteringTarget.h"

// Capture mode: the state of one open capture, the overlay that shows it, the
// picker load, and the reactions to edits of the overlay's message field.

namespace qm {

namespace {

// A target reports a failed picker load as exactly one option with this id.
constexpr const char* kFailureRowId = "error";
// Warning sign, variation selector 16, space: how a target's failure row begins.
constexpr std::string_view kFailureRowPrefix = "\u26A0\uFE0F ";

std::string withoutFailurePrefix(std::string text)
{
    // The search resumes at the same offset because erasing shifted the following text there. This
    // removes every occurrence, not just the leading one.
    for (auto at = text.find(kFailureRowPrefix); at != std::string::npos;
         at = text.find(kFailureRowPrefix, at)) {
        text.erase(at, kFailureRowPrefix.size());
    }
    return text;
}

}  // namespace

void CaptureRouterController::enterCaptureModeUI(const std::shared_ptr<CaptureTarget>& target)
{
    if (mainLoop_.isMainThread()) {
        runCaptureModeEntry(target, std::nullopt);
        return;
    }
    mainLoop_.post(alive_.guard([this, target] { runCaptureModeEntry(target, std::nullopt); }));
}

void CaptureRouterController::runCaptureModeEntry(const std::shared_ptr<CaptureTarget>& target,
                                                  const std::optional<Rect>& knownCaret)
{
    if (!target) {
        return;
    }
    // The commit code compares captureSession_ with the session recorded in its request. A late
    // send or failure therefore exits only the capture it belongs to, never one opened since.
    currentTarget_ = target;
    messageInput_.clear();
    isCaptureModeActive_ = true;
    ++captureSession_;
    {
        // The copy kept under stateLock_ sits beside the unlocked isCaptureModeActive_ that the
        // main thread uses.
        std::lock_guard lock(stateLock_);
        captureModeOpenedAt_ = clock_.now();
        captureModeActive_ = true;
    }
    isTargetConfirmed_ = false;
    confirmedTarget_.reset();
    calcLivePreviewText_.reset();
    // Clears cached options so that filtering in this capture cannot show the previous capture's
    // list.
    if (auto* filtering = dynamic_cast<PickerFilteringTarget*>(target.get())) {
        filtering->resetCache();
    }
    pickerOptions_.clear();
    selectedOption_.reset();
    // A cancelled load never reports, so options from an earlier capture cannot land in this one.
    if (activePickerOptionsLoadTask_) {
        activePickerOptionsLoadTask_->cancel();
        activePickerOptionsLoadTask_.reset();
    }
    if (target->needsPicker()) {
        startPickerLoad(target);
    }

    const Rect caret = caretBounds_.resolve(knownCaret);
    // The panel is made and shown before this program activates itself. The host snapshot below
    // therefore records the host as the user left it.
    prepareOverlayPanel();
    if (overlayPanel_) {
        overlayPanel_->update(target->commandName());
        overlayPanel_->show(caret);
    }
    // The host as it is before this program activates itself below; the
    // overlay, which bypasses the window manager, leaves it in front.
    hostCaptureContext_ = hostFocus_.snapshot();
    // Recorded before the activation that follows, so that runCaptureModeExit can bring this
    // application back to the front.
    previouslyActiveApp_ = workspace_.frontmostApplication();
    workspace_.activate(workspace_.currentApplication().processIdentifier);
    Log::log(fmt::format("🚀 CaptureRouterController: Entered Capture Mode for target '{}'",
                         target->commandName()));
    // The backlog path returns early because handleMessageInputChange already publishes. It may
    // also commit or cancel straight away.
    if (!keyBacklog_.empty()) {
        applyKeyBacklog();
        return;
    }
    publishCaptureState();
}

void CaptureRouterController::applyKeyBacklog()
{
    if (!isCaptureModeActive_ || keyBacklog_.empty()) {
        return;
    }
    // The current input is handed to the backlog and comes back with the early keys applied. The
    // ending reports whether a Return or an Escape was among them.
    CaptureKeyBacklog::Taken taken = keyBacklog_.take(std::move(messageInput_));
    messageInput_ = std::move(taken.message);
    handleMessageInputChange(messageInput_);
    if (taken.ending == CaptureKeyBacklog::Ending::commit) {
        commitCapture();
    } else if (taken.ending == CaptureKeyBacklog::Ending::cancel) {
        cancelCapture();
    }
}

void CaptureRouterController::prepareOverlayPanel()
{
    // The panel is made once and kept. Without a factory, captures run with no overlay.
    if (!overlayPanel_ && services_.makeOverlayPanel) {
        overlayPanel_ = services_.makeOverlayPanel();
    }
}

void CaptureRouterController::startPickerLoad(const std::shared_ptr<CaptureTarget>& target)
{
    // The callback runs on the main loop and only while the controller lives. Keeping the task
    // lets a later capture or exit cancel it.
    activePickerOptionsLoadTask_ = BackgroundTask::run(
        backgroundQueue(), mainLoop_,
        [target](const CancellationToken& cancellation) { return target->pickerOptions(cancellation); },
        alive_.guard([this, target](std::vector<PickerOption> options) {
            applyPickerOptions(target, std::move(options));
        }));
}

void CaptureRouterController::applyPickerOptions(const std::shared_ptr<CaptureTarget>& target,
                                                 std::vector<PickerOption> options)
{
    // A load cancelled by the end of its capture never reports (BackgroundTask).
    if (options.size() == 1 && options.front().id == kFailureRowId) {
        // The prefix is removed because the notice adds its own wording. Here saved is false
        // because nothing was sent or logged.
        const std::string detail = withoutFailurePrefix(options.front().displayName);
        runCaptureModeExit();
        CaptureFailureNotice::guided(target->commandName(), detail, /*saved=*/false)
            .post(notificationCenter_);
        return;
    }
    pickerOptions_ = std::move(options);
    // By default the first option is highlighted; an empty list highlights nothing.
    selectedOption_ = pickerOptions_.empty() ? std::nullopt : std::optional(pickerOptions_.front());
    publishCaptureState();
}

void CaptureRouterController::handleMessageInputChange(const std::string& text)
{
    // The calc preview is chosen by command word, not by target type.
    if (currentTarget_ && currentTarget_->commandName() == "calc") {
        updateCalcLivePreview(text);
    }
    auto* filtering = dynamic_cast<PickerFilteringTarget*>(currentTarget_.get());
    // Text filters the picker only until a row is confirmed. After that the same field holds the
    // message.
    if (filtering && filtering->needsPicker() && !isTargetConfirmed_) {
        pickerOptions_ = filtering->filteredOptions(text);
        selectedOption_ = pickerOptions_.empty() ? std::nullopt : std::optional(pickerOptions_.front());
    }
    publishCaptureState();
}

void CaptureRouterController::updateCalcLivePreview(const std::string& text)
{
    calcLivePreviewText_ = CalcExpressionEvaluator::previewEvaluate(text);
    // Lets the panel resize for the preview line, which may appear, change or vanish with each
    // edit.
    notificationCenter_.post(CaptureNotifications::updateCapturePanelSize);
}

void CaptureRouterController::confirmSelectedTarget()
{
    // The filter text is cleared so that it does not become the message sent to the confirmed row.
    if (!dynamic_cast<PickerFilteringTarget*>(currentTarget_.get()) || !selectedOption_) {
        return;
    }
    confirmedTarget_ = selectedOption_;
    isTargetConfirmed_ = true;
    messageInput_.clear();
    pickerOptions_.clear();
    selectedOption_.reset();
    publishCaptureState();
}

void CaptureRouterController::returnToPicker()
{
    if (!dynamic_cast<PickerFilteringTarget*>(currentTarget_.get()) || !isTargetConfirmed_) {
        return;
    }
    isTargetConfirmed_ = false;
    confirmedTarget_.reset();
    messageInput_.clear();
    if (activePickerOptionsLoadTask_) {
        activePickerOptionsLoadTask_->cancel();
        activePickerOptionsLoadTask_.reset();
    }
    // The options were cleared on confirm, so going back to the picker loads them again from the
    // target.
    startPickerLoad(currentTarget_);
    publishCaptureState();
}

void CaptureRouterController::setMessageInput(std::string text)
{
    // This does not run handleMessageInputChange, so it neither filters nor refreshes the calc
    // preview.
    messageInput_ = std::move(text);
    publishCaptureState();
}

void CaptureRouterController::setSelectedOption(std::optional<PickerOption> option)
{
    selectedOption_ = std::move(option);
    publishCaptureState();
}

CaptureOverlayState CaptureRouterController::captureState() const
{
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

CaptureRouterController::CaptureStateObserverId
CaptureRouterController::addCaptureStateObserver(std::function<void()> observer)
{
    // The counter only increases, so a removed id is not handed out again.
    const CaptureStateObserverId id = nextStateObserverId_++;
    stateObservers_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(observer)));
    return id;
}

void CaptureRouterController::removeCaptureStateObserver(CaptureStateObserverId id)
{
    // Removing an id that is not registered does nothing.
    std::erase_if(stateObservers_, [id](const auto& entry) { return entry.first == id; });
}

void CaptureRouterController::publishCaptureState()
{
    // A copy: observers may add or remove observers while they run.
    const auto observers = stateObservers_;
    for (const auto& [id, observer] : observers) {
        // Each observer is checked against the live list. One removed by an earlier observer in
        // the same round is skipped. One added during the round first runs at the next publish.
        const bool stillObserving = std::any_of(stateObservers_.begin(), stateObservers_.end(),
                                                [id = id](const auto& entry) { return entry.first == id; });
        if (stillObserving && *observer) {
            (*observer)();
        }
    }
}

ConcurrentQueue& CaptureRouterController::backgroundQueue() const
{
    return services_.backgroundQueue;
}

}  // namespace qm
