#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/DesktopSession.h"
#include "app/linux/DesktopContext.h"
#include "app/linux/gnome/CaretPopupOwners.h"
#include "platform/linux/accessibility/AtSpiDesktop.h"
#include "platform/linux/accessibility/UnreachableAccessibility.h"
#include "platform/linux/accessibility/UnreachableAccessibilityTrust.h"
#include "platform/linux/clipboard/XWaylandClipboard.h"
#include "platform/linux/ibus/GnomeInputSources.h"
#include "platform/linux/ibus/GnomeInputSourcesTrust.h"
#include "platform/linux/ibus/IBusCaretPopup.h"
#include "platform/linux/ibus/IBusFocusedField.h"
#include "platform/linux/ibus/IBusKeyboard.h"
#include "platform/linux/workspace/LinuxPrivacySettings.h"
#include "platform/linux/workspace/WaylandWorkspace.h"
#include "platform/runtime/AliveToken.h"

namespace qm {

// GNOME's desktop on Wayland, where no client sees another's keys or
// windows: the keyboard is an input method engine inside this program
// (IBusKeyboard), which also reaches the field it types into; the
// application in front comes from the accessibility bus's focus, when it is
// on; the clipboard is XWayland's where there is one (the compositor refuses
// a window-less client's); the permission is the person's input sources
// taken over by the engines (GnomeInputSourcesTrust), given back when the
// program ends. No window of this program can sit at another application's
// caret there: the faces are the input method's popup, one at a time, the
// capture's while a capture is open.
class GnomeDesktopSession final : public DesktopSession {
public:
    // How far down GNOME Shell's top bar reaches: nothing of ours is drawn over it.
    static constexpr int topBarHeight = 32;

    // The engine's component is the one the installed XML declares; the
    // desktop hands it keys once it is an input source.
    explicit GnomeDesktopSession(const DesktopContext& context);
    // Gives the person's own input sources back (capture ends with the program).
    ~GnomeDesktopSession() override;

    EventTapFactory& eventTaps() override { return keyboard_; }
    SyntheticEventPoster& syntheticEvents() override { return keyboard_; }
    SecureInput& secureInput() override { return keyboard_; }
    Workspace& workspace() override { return *workspace_; }
    Pasteboard& pasteboard() override;
    const Mouse& mouse() override;
    bool isOwnApplicationFrontmost() override;
    std::string_view name() const override { return "wayland"; }
    bool usesAccessibilityBus() const override { return accessibilityBus_ != nullptr; }
    // The accessibility bus where there is one, for the generic readers; the
    // field itself is the engine's.
    Accessibility& accessibility() override;
    // On Wayland the engine hears keys exactly while its engines are the
    // input sources: that is the permission there.
    AccessibilityTrust& accessibilityTrust() override;
    FocusedField& focusedField() override { return field_; }

    std::unique_ptr<HUDWindow> makeHUDWindow() override;
    std::shared_ptr<CaptureOverlayPanel> makeCaptureOverlayPanel(CaptureRouterController& router) override;
    std::shared_ptr<OverlayPanel> makeSuggestionPanel(AppComposition& app) override;

    // GNOME has no tray: the engine gives the status menu's rows to the input
    // source indicator in the top bar, built afresh each time a field takes
    // the keyboard.
    bool offerStatusMenu(std::function<StatusMenu()> menu,
                         std::function<void(const StatusMenuItem&)> chosen) override;
    StatusMenuTraffic statusMenuTraffic() override;
    // The compositor gives our window the keyboard over another
    // application's only with a startup id it knows (WaylandLaunchNotice).
    void activateOwnWindow(const std::function<void()>& activate) override;
    std::optional<ProgramState::InputMethod> inputMethodState() const override;

    // The field the keys go to is told by the input method, not by focus
    // events (the accessibility bus may be off). The engines take the
    // person's input sources again if they agreed on an earlier start.
    void attach(Program program) override;
    void launch() override {}
    void detach() override;

    // What the desktop opened: the accessibility bus, XWayland's clipboard
    // and the input sources' permission (each null without).
    AtSpiDesktop* accessibilityBus() { return accessibilityBus_.get(); }
    XWaylandClipboard* xwaylandClipboard() { return xwaylandClipboard_.get(); }
    GnomeInputSourcesTrust* inputSourcesTrust() { return inputSourcesTrust_.get(); }

private:
    void openClipboard();
    void openInputSources();
    // While the keys come, the field's caret moves (one a key) are not heard
    // on the accessibility bus; after a pause or a key that may begin a
    // trigger they are.
    void hearNoCaretMovesWhileTyping();
    // What draws at the caret; all but the capture's own give way while a capture is open.
    std::function<void(std::optional<IBusCaretPopup>)> caretPopup(bool forCapture);
    CaretPopupOwners popupOwners_;

    // Main thread: the status menu built anew, handed to the engine.
    void publishStatusMenu();

    DesktopContext context_;
    Program program_;
    std::function<StatusMenu()> statusMenu_;
    std::function<void(const StatusMenuItem&)> statusMenuChosen_;
    // The rows last handed to the engine, by their keys.
    std::map<std::string, StatusMenuItem> statusMenuRows_;
    AliveToken alive_;
    std::unique_ptr<AtSpiDesktop> accessibilityBus_;
    UnreachableAccessibility unreachableAccessibility_;
    UnreachableAccessibilityTrust unreachableTrust_;
    std::unique_ptr<LinuxPrivacySettings> privacySettings_;
    std::unique_ptr<XWaylandClipboard> xwaylandClipboard_;
    std::unique_ptr<GnomeInputSources> inputSources_;
    std::unique_ptr<GnomeInputSourcesTrust> inputSourcesTrust_;
    std::unique_ptr<WaylandWorkspace> workspace_;
    IBusKeyboard keyboard_;
    IBusFocusedField field_{keyboard_.engine()};
    // Notes each key for the caret watch; goes before the keyboard.
    std::shared_ptr<EventTap> keyNoteTap_;
    std::unique_ptr<DisplayLoss> displayLoss_;
};

}  // namespace qm
