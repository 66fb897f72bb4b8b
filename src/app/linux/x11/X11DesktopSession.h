#pragma once

#include <memory>
#include <string>

#include "app/DesktopSession.h"
#include "app/linux/DesktopContext.h"
#include "app/linux/QtWindowFaces.h"
#include "platform/accessibility/AccessibilityFocusedField.h"
#include "platform/linux/accessibility/AtSpiDesktop.h"
#include "platform/linux/accessibility/UnreachableAccessibility.h"
#include "platform/linux/accessibility/UnreachableAccessibilityTrust.h"
#include "platform/linux/keyboard/X11Keyboard.h"
#include "platform/linux/workspace/LinuxPrivacySettings.h"
#include "platform/linux/workspace/X11Workspace.h"

namespace qm {

// The X11 session's desktop: its keyboard (XInput2, XTEST) and its
// applications (EWMH) on X connections of their own, other applications'
// fields through the accessibility bus where the session has one (else
// unreachable: triggers leave fields by Backspace, the overlay opens at the
// pointer), its privacy panes, Qt's clipboard and pointer, and the faces as
// windows of this program. The keyboard's connection is to the server the
// windows are on: its loss ends the program as the display's does.
class X11DesktopSession final : public DesktopSession {
public:
    // Throws XDisplayError where the display has no X server the keyboard
    // and the workspace can use (XInput 2.2, XTEST, XKB).
    static std::unique_ptr<X11DesktopSession> open(const DesktopContext& context);
    ~X11DesktopSession() override;

    EventTapFactory& eventTaps() override { return *keyboard_; }
    SyntheticEventPoster& syntheticEvents() override { return *keyboard_; }
    SecureInput& secureInput() override { return *keyboard_; }
    Workspace& workspace() override { return *workspace_; }
    Pasteboard& pasteboard() override;
    const Mouse& mouse() override;
    bool isOwnApplicationFrontmost() override;
    std::string_view name() const override { return "x11"; }
    bool usesAccessibilityBus() const override { return accessibilityBus_ != nullptr; }
    Accessibility& accessibility() override;
    AccessibilityTrust& accessibilityTrust() override;
    FocusedField& focusedField() override { return *field_; }

    std::unique_ptr<HUDWindow> makeHUDWindow() override { return faces_.makeHUDWindow(); }
    std::shared_ptr<CaptureOverlayPanel> makeCaptureOverlayPanel(CaptureRouterController& router) override
    {
        return faces_.makeCaptureOverlayPanel(router);
    }
    std::shared_ptr<OverlayPanel> makeSuggestionPanel(AppComposition& app) override
    {
        return faces_.makeSuggestionPanel(app);
    }

    std::function<void()> keyboardLost() override;
    void attach(Program program) override;
    void launch() override { faces_.prepare(); }
    void detach() override { displayLoss_.reset(); }

private:
    X11DesktopSession(const DesktopContext& context, std::unique_ptr<X11Keyboard> keyboard,
                      std::unique_ptr<X11Workspace> workspace);

    DesktopContext context_;
    std::unique_ptr<X11Keyboard> keyboard_;
    std::unique_ptr<X11Workspace> workspace_;
    std::unique_ptr<AtSpiDesktop> accessibilityBus_;
    UnreachableAccessibility unreachableAccessibility_;
    UnreachableAccessibilityTrust unreachableTrust_;
    // The field through whichever Accessibility the desktop has.
    std::unique_ptr<AccessibilityFocusedField> field_;
    std::unique_ptr<LinuxPrivacySettings> privacySettings_;
    // Tells Accessibility of each key the keyboard lets through.
    std::shared_ptr<EventTap> keyEchoTap_;
    QtWindowFaces faces_;
    std::unique_ptr<DisplayLoss> displayLoss_;
};

}  // namespace qm
