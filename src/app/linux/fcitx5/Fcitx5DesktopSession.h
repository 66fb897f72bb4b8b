#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/DesktopSession.h"
#include "app/linux/DesktopContext.h"
#include "app/linux/gnome/CaretPopupOwners.h"
#include "platform/linux/accessibility/UnreachableAccessibility.h"
#include "platform/linux/clipboard/XWaylandClipboard.h"
#include "platform/linux/fcitx5/Fcitx5AddonTrust.h"
#include "platform/linux/fcitx5/Fcitx5FocusedField.h"
#include "platform/linux/fcitx5/Fcitx5Keyboard.h"
#include "platform/linux/ibus/IBusCaretPopup.h"
#include "platform/linux/workspace/LinuxPrivacySettings.h"
#include "platform/linux/workspace/WaylandWorkspace.h"

namespace qm {

// The KDE Plasma and wlroots (sway) desktops on Wayland, where fcitx5 is the
// desktop's input method: the keyboard is this program's module inside
// fcitx5, which also reaches the field it types into (Fcitx5Keyboard,
// Fcitx5FocusedField); the person keeps their own input method beside it.
// The permission is fcitx5 running with the module connected
// (Fcitx5AddonTrust), which the person sets up in their desktop's settings:
// the Accessibility pane says how. No window of this program can sit at
// another application's caret there: the faces are fcitx5's panel at the
// caret (KWin) or the line in the field as preedit (sway), one at a time,
// the capture's while a capture is open. The clipboard is XWayland's where
// there is one; no application is known to be in front.
class Fcitx5DesktopSession final : public DesktopSession {
public:
    // Throws XDisplayError when the module's socket cannot be opened.
    Fcitx5DesktopSession(const DesktopContext& context, Fcitx5AddonTrust::Desktop desktop);
    ~Fcitx5DesktopSession() override;

    std::string_view name() const override { return "wayland"; }
    bool usesAccessibilityBus() const override { return false; }
    EventTapFactory& eventTaps() override { return *keyboard_; }
    SyntheticEventPoster& syntheticEvents() override { return *keyboard_; }
    SecureInput& secureInput() override { return *keyboard_; }
    Workspace& workspace() override { return *workspace_; }
    Pasteboard& pasteboard() override;
    const Mouse& mouse() override;
    bool isOwnApplicationFrontmost() override { return false; }
    Accessibility& accessibility() override { return unreachableAccessibility_; }
    AccessibilityTrust& accessibilityTrust() override { return *trust_; }
    FocusedField& focusedField() override { return *field_; }

    std::unique_ptr<HUDWindow> makeHUDWindow() override;
    std::shared_ptr<CaptureOverlayPanel> makeCaptureOverlayPanel(CaptureRouterController& router) override;
    std::shared_ptr<OverlayPanel> makeSuggestionPanel(AppComposition& app) override;

    void attach(Program program) override;
    void launch() override {}
    void detach() override;

private:
    // What draws at the caret; all but the capture's own give way while a capture is open.
    std::function<void(std::optional<IBusCaretPopup>)> caretPopup(bool forCapture);
    CaretPopupOwners popupOwners_;

    DesktopContext context_;
    Program program_;
    UnreachableAccessibility unreachableAccessibility_;
    std::unique_ptr<XWaylandClipboard> xwaylandClipboard_;
    std::unique_ptr<Fcitx5Keyboard> keyboard_;
    std::unique_ptr<Fcitx5FocusedField> field_;
    std::unique_ptr<Fcitx5AddonTrust> trust_;
    std::unique_ptr<WaylandWorkspace> workspace_;
    std::unique_ptr<LinuxPrivacySettings> privacySettings_;
    std::unique_ptr<DisplayLoss> displayLoss_;
};

}  // namespace qm
