#include "capture/CaptureRouterController.h"

#include "base/Log.h"
#include "platform/runtime/MainLoop.h"

namespace qm {

CaptureRouterController::CaptureRouterController(MainLoop& mainLoop, const Clock& clock, Workspace& workspace,
                                                 Accessibility& accessibility,
                                                 SyntheticEventPoster& eventPoster,
                                                 NotificationCenter& notificationCenter,
                                                 const UserDefaults& defaults, CaptureTargetRegistry registry,
                                                 CaptureRouterModeServices services)
    : mainLoop_(mainLoop), registry_(std::move(registry)),
      captureMode_(mainLoop, workspace, accessibility, notificationCenter, transition_, services),
      commit_(mainLoop, notificationCenter, captureMode_, services), passiveWatch_(clock, registry_),
      transition_(mainLoop, clock, workspace, accessibility, eventPoster, notificationCenter, defaults,
                  passiveWatch_, *this)
{
}

void CaptureRouterController::enterCaptureModeUI(const std::shared_ptr<CaptureTarget>& target)
{
    if (mainLoop_.isMainThread()) {
        openCapture(target, std::nullopt);
        return;
    }
    mainLoop_.post(alive_.guard([this, target] { openCapture(target, std::nullopt); }));
}

void CaptureRouterController::commitCapture()
{
    if (auto request = captureMode_.takeCommitRequest()) {
        commit_.commit(std::move(*request));
    }
}

void CaptureRouterController::cancelCapture()
{
    transition_.cancelTransition();
    captureMode_.exit();
    Log::log("⎋ CaptureRouterController: Canceled capture mode");
}

void CaptureRouterController::presentOverlay(const std::shared_ptr<CaptureTarget>& target, const Rect& caret,
                                             std::uint64_t generation)
{
    captureMode_.presentOverlay(target, caret, generation);
}

void CaptureRouterController::openCapture(const std::shared_ptr<CaptureTarget>& target,
                                          const std::optional<Rect>& caret)
{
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

void CaptureRouterController::endAsTyped(CaptureKeyBacklog::Ending ending)
{
    if (ending == CaptureKeyBacklog::Ending::commit) {
        commitCapture();
    } else if (ending == CaptureKeyBacklog::Ending::cancel) {
        cancelCapture();
    }
}

}  // namespace qm
