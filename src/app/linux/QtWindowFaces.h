#pragma once

#include <memory>

namespace qm {

class AppComposition;
class CaptureOverlayPanel;
class CaptureRouterController;
class HUDWindow;
class LazyOverlayPanel;
class LinuxPlatform;
class OverlayPanel;
class OwnWindowKeyboardGuard;
class Workspace;

// The faces at the caret as windows of this program, on a desktop where
// they may sit at another application's caret and take the keyboard (the
// X11 session's, the stand-in's): the HUD's window, the capture overlay and
// the inline suggestions' panel, made on the first main-loop turn after
// start. Main thread; every reference must outlive the faces made.
class QtWindowFaces {
public:
    // `workspace` is the desktop's: the AI prompt names the application in front.
    QtWindowFaces(LinuxPlatform& platform, OwnWindowKeyboardGuard& guard, Workspace& workspace);

    std::unique_ptr<HUDWindow> makeHUDWindow();
    std::shared_ptr<CaptureOverlayPanel> makeCaptureOverlayPanel(CaptureRouterController& router);
    std::shared_ptr<OverlayPanel> makeSuggestionPanel(AppComposition& app);
    // Has the suggestion panel's window made on the main loop's next turn:
    // posted before the keyboard listener starts, it comes before anything a
    // key sends to the main thread, so the panel hears the AI prompt's
    // notifications from then.
    void prepare();

private:
    LinuxPlatform& platform_;
    OwnWindowKeyboardGuard& guard_;
    Workspace& workspace_;
    std::weak_ptr<LazyOverlayPanel> suggestionPanel_;
};

}  // namespace qm
