/*
 * Builds the capture router from its parts: capture mode, commit, the passive watch and the
 * transition. It forwards opening a capture and presenting or withdrawing the overlay to them. It
 * also turns the key backlog's ending into a commit or a cancel. It listens for application
 * activation and focus moves. A move either ends a transition still under way or ends a capture
 * the user left. The activation observer is registered in the constructor and removed in the
 * destructor.
 */
#include "capture/CaptureRouterController.h"

#include <string>
#include <utility>

#include "platform/runtime/MainLoop.h"
#include "platform/workspace/Workspace.h"

namespace qm {

CaptureRouterController::CaptureRouterController(MainLoop& mainLoop, const Clock& clock, Workspace& workspace,
                                                 Accessibility& accessibility,
                                                 SyntheticEventPoster& eventPoster,
                                                 NotificationCenter& notificationCenter,
                                                 const UserDefaults& defaults, CaptureTargetRegistry registry,
                                                 CaptureRouterModeServices services)
    : mainLoop_(mainLoop), workspace_(workspace), registry_(std::move(registry)),
      captureMode_(mainLoop, workspace, accessibility, notificationCenter, transition_, services),
      commit_(mainLoop, notificationCenter, captureMode_, services), passiveWatch_(clock, registry_),
      transition_(mainLoop, clock, workspace, services.field, eventPoster, notificationCenter, defaults,
                  passiveWatch_, *this)
{
    // The guard keeps a notification that arrives after the controller is gone from reaching it.
    activationObserver_ = workspace_.notificationCenter().addObserver(
        std::string(Workspace::didActivateApplicationNotification), nullptr,
        alive_.guard([this](const Notification& notification) { applicationActivated(notification); }));
}

CaptureRouterController::~CaptureRouterController()
{
    workspace_.notificationCenter().removeObserver(activationObserver_);
}

void CaptureRouterController::enterCaptureModeUI(const std::shared_ptr<CaptureTarget>& target)
{
    if (mainLoop_.isMainThread()) {
        openCapture(target, std::nullopt);
        return;
    }
    mainLoop_.post(alive_.guard([this, target] { openCapture(target, std::nullopt); }));
}

void CaptureRouterController::presentOverlay(const std::shared_ptr<CaptureTarget>& target, const Rect& caret,
                                             std::uint64_t generation)
{
    captureMode_.presentOverlay(target, caret, generation);
}

void CaptureRouterController::openCapture(const std::shared_ptr<CaptureTarget>& target,
                                          const std::optional<Rect>& caret)
{
    // Entering returns how the early-typed keys ended, and endAsTyped acts on that ending.
    endAsTyped(captureMode_.enter(target, caret));
}

void CaptureRouterController::withdrawOverlay(std::uint64_t generation)
{
    captureMode_.withdrawPresentedOverlay(generation);
}

void CaptureRouterController::applyKeyBacklog()
{
    endAsTyped(captureMode_.applyKeyBacklog());
}

void CaptureRouterController::focusMoved()
{
    transition_.keyboardMayHaveMoved();
    // A transition that focus left is ended by this call. The capture, not yet open, needs nothing
    // more.
    if (transition_.endTransitionIfFocusMoved()) {
        return;
    }
    if (captureMode_.isCaptureModeActive() && !transition_.focusStaysWithCapture()) {
        commit_.endLeftCapture();
    }
}

void CaptureRouterController::applicationActivated(const Notification& notification)
{
    transition_.keyboardMayHaveMoved();
    const auto application =
        notification.userInfo.get<RunningApplication>(std::string(Workspace::applicationUserInfoKey));
    // Capture entry activates this program itself. Without this check, opening a capture would
    // immediately end it.
    if (application && application->processIdentifier == workspace_.currentApplication().processIdentifier) {
        return;  // the overlay's own program
    }
    if (transition_.endTransitionIfFocusMoved()) {
        return;
    }
    // A capture the person left for another application ends as a click
    // outside the overlay ends it: nothing holds the keyboard for it unseen.
    if (captureMode_.isCaptureModeActive()) {
        commit_.endLeftCapture();
    }
}

void CaptureRouterController::endAsTyped(CaptureKeyBacklog::Ending ending)
{
    // A commit may only confirm a picker row and leave the capture open. In that case, and if the
    // backlog allows, the keys after the Return are applied and may end in another commit. For
    // example, on a picker target with keys "bo", Return, "hi", Return: pass one confirms the
    // highlighted row, and pass two sends "hi".
    while (ending == CaptureKeyBacklog::Ending::commit) {
        commit_.commitCapture();
        // A Return that only confirmed a picker's row left the capture open
        // (it still has its target) for its line: the keys typed after the
        // Return are that line's, not the window's.
        if (!captureMode_.isCaptureModeActive() || !captureMode_.currentTarget() ||
            !transition_.keyBacklog().goOnAfterEnding()) {
            return;
        }
        ending = captureMode_.applyKeyBacklog();
    }
    // A cancel ending is handled once, after any commits; a commit ending never reaches it.
    if (ending == CaptureKeyBacklog::Ending::cancel) {
        captureMode_.cancel();
    }
}

}  // namespace qm
