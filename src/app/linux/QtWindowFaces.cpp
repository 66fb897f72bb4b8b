/*
 * Makes the caret faces as this program's own Qt widgets, over the platform's loop, screens and
 * defaults and the guard of windows that take the keyboard. The suggestion panel is lazy and held
 * here only by weak pointer. prepare() can then have it build its window on a later loop turn
 * without keeping it alive.
 */
#include "app/linux/QtWindowFaces.h"

#include "app/AppComposition.h"
#include "app/AssistantServices.h"
#include "app/LazyOverlayPanel.h"
#include "app/linux/LinuxPlatform.h"
#include "capture/views/CaptureOverlayPanelWidget.h"
#include "shell/views/HUDWindowWidget.h"
#include "suggestions/views/OverlayPanelWidget.h"

namespace qm {

QtWindowFaces::QtWindowFaces(LinuxPlatform& platform, OwnWindowKeyboardGuard& guard, Workspace& workspace)
    : platform_(platform), guard_(guard), workspace_(workspace)
{
}

std::unique_ptr<HUDWindow> QtWindowFaces::makeHUDWindow()
{
    return std::make_unique<HUDWindowWidget>(platform_.loop);
}

std::shared_ptr<CaptureOverlayPanel> QtWindowFaces::makeCaptureOverlayPanel(CaptureRouterController& router)
{
    return std::make_shared<CaptureOverlayPanelWidget>(platform_.loop, platform_.clock, router,
                                                       platform_.notificationCenter, platform_.screens,
                                                       platform_.defaults, guard_);
}

std::shared_ptr<OverlayPanel> QtWindowFaces::makeSuggestionPanel(AppComposition& app)
{
    // The widget is built only when the lazy panel first needs it, so app.assistant() is read at
    // that moment, not now.
    auto panel = std::make_shared<LazyOverlayPanel>([this, &app] {
        return std::make_shared<OverlayPanelWidget>(platform_.loop, platform_.notificationCenter,
                                                    platform_.defaults, platform_.screens, workspace_,
                                                    AIPromptServices::from(app.assistant()->aiEngine()));
    });
    suggestionPanel_ = panel;
    return panel;
}

void QtWindowFaces::prepare()
{
    // The weak pointer is captured by value: if the panel is gone when the task runs, or was never
    // made, nothing happens.
    platform_.loop.post([panel = suggestionPanel_] {
        if (const auto made = panel.lock()) {
            made->prepare();
        }
    });
}

}  // namespace qm
