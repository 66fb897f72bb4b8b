#pragma once

#include <memory>

#include "app/DesktopSession.h"
#include "app/linux/DesktopContext.h"
#include "app/linux/QtWindowFaces.h"
#include "platform/accessibility/AccessibilityFocusedField.h"
#include "platform/linux/workspace/DesktopWorkspace.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/views/HostWindow.h"
#include "platform/sim/workspace/SimPrivacySettings.h"

namespace qm {

// The stand-in desktop on the Linux platform, for --stand-in, headless runs
// and wherever there is no session desktop: its applications (whose files
// and links open with the desktop's handlers), its keyboard and
// Accessibility, its privacy panes as dialogs the person answers, Qt's
// clipboard, and the host window a person types into (made once the program
// is composed over the desktop). Its own application is this program,
// trusted: there is no one else to grant Accessibility to it. Main thread;
// the platform and the guard must outlive it.
class StandInSession final : public DesktopSession {
public:
    // `hostWindow`: the application and field the host window shows.
    explicit StandInSession(const DesktopContext& context, HostWindow::Spec hostWindow = {});
    ~StandInSession() override;

    StandInDesktop& desktop() { return desktop_; }

    EventTapFactory& eventTaps() override { return desktop_.eventTaps(); }
    SyntheticEventPoster& syntheticEvents() override { return desktop_.syntheticEvents(); }
    SecureInput& secureInput() override { return desktop_.secureInput(); }
    Workspace& workspace() override { return workspace_; }
    Pasteboard& pasteboard() override;
    const Mouse& mouse() override { return desktop_.mouse(); }
    bool isOwnApplicationFrontmost() override;
    std::string_view name() const override { return "stand-in"; }
    bool usesAccessibilityBus() const override { return false; }
    Accessibility& accessibility() override { return desktop_.accessibility(); }
    AccessibilityTrust& accessibilityTrust() override { return desktop_.trust(); }
    FocusedField& focusedField() override { return field_; }

    std::unique_ptr<HUDWindow> makeHUDWindow() override { return faces_.makeHUDWindow(); }
    std::shared_ptr<CaptureOverlayPanel> makeCaptureOverlayPanel(CaptureRouterController& router) override
    {
        return faces_.makeCaptureOverlayPanel(router);
    }
    std::shared_ptr<OverlayPanel> makeSuggestionPanel(AppComposition& app) override
    {
        return faces_.makeSuggestionPanel(app);
    }
    HostWindow* hostWindow() override { return host_.get(); }

    void attach(Program program) override;
    // Shows the host window, with the keyboard.
    void launch() override;
    void detach() override { displayLoss_.reset(); }

private:
    DesktopContext context_;
    HostWindow::Spec hostWindowSpec_;
    StandInDesktop desktop_;
    DesktopWorkspace workspace_;
    AccessibilityFocusedField field_{desktop_.accessibility(), desktop_.workspace()};
    SimPrivacySettings privacySettings_;
    QtWindowFaces faces_;
    std::unique_ptr<HostWindow> host_;
    std::unique_ptr<DisplayLoss> displayLoss_;
};

}  // namespace qm
