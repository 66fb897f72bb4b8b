#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ProgramState.h"
#include "app/StatusMenu.h"
#include "app/StatusMenuTraffic.h"
#include "capture/CaptureOverlayPanel.h"
#include "shell/HUDWindow.h"
#include "suggestions/OverlayPanel.h"

namespace qm {

class Accessibility;
class AccessibilityTrust;
class AppComposition;
class CaptureRouterController;
class EventTapFactory;
class FocusedField;
class HostWindow;
class Mouse;
class Pasteboard;
class SecureInput;
class SyntheticEventPoster;
class Workspace;

// The desktop a person types into, chosen once at start (DesktopSessionFactory):
// the X11 session's, GNOME's on Wayland through the input method, or the
// stand-in's. It brings what differs from one desktop to the next: the
// keyboard, the applications, the clipboard, other applications' fields and
// the permission to read them, the faces at the caret, and what the desktop
// does when a field gets the keyboard, the keyboard or the display goes, and
// the program ends. Everything else is the platform's (LinuxPlatform).
// Main thread; whatever is composed over it goes before it.
class DesktopSession {
public:
    // What the program hands its desktop once it is composed over it.
    struct Program {
        // The keys go to another field, whose text before the caret is given.
        // Any thread. Only a desktop that is told of it (the input method) calls it.
        std::function<void(std::u16string_view textBeforeCaret)> newFieldFocused;
        // True while a capture is open: the caret is then the capture's alone.
        std::function<bool()> isCaptureOpen;
        // The display went away: writes what must outlive the process within a
        // bounded time and returns it as sentences that end the log line
        // (DisplayLoss).
        std::function<std::string()> keepOnDisplayLoss;
    };

    virtual ~DesktopSession() = default;

    // Which desktop this is ("x11", "wayland", "stand-in"), for reports to
    // people and scripts: nothing decides by it.
    virtual std::string_view name() const = 0;
    // Whether other applications' fields are reached through the accessibility bus.
    virtual bool usesAccessibilityBus() const = 0;

    // Keyboard: the event taps, the poster of synthetic keys, secure input.
    virtual EventTapFactory& eventTaps() = 0;
    virtual SyntheticEventPoster& syntheticEvents() = 0;
    virtual SecureInput& secureInput() = 0;

    // The applications, with files and links opened by the desktop's handlers;
    // the clipboard; the pointer.
    virtual Workspace& workspace() = 0;
    virtual Pasteboard& pasteboard() = 0;
    virtual const Mouse& mouse() = 0;
    // Whether this program's own application is the one in front.
    virtual bool isOwnApplicationFrontmost() = 0;

    // Other applications' fields, and the permission to reach them.
    virtual Accessibility& accessibility() = 0;
    virtual AccessibilityTrust& accessibilityTrust() = 0;
    // The field with the keyboard, as the capture road and the inserters
    // speak to it: the desktop's own way into it.
    virtual FocusedField& focusedField() = 0;

    // The faces at the caret: the HUD's window, the capture overlay over
    // `router`, the inline suggestions' panel (the assistant of `app` answers
    // its AI prompt). Each is made once.
    virtual std::unique_ptr<HUDWindow> makeHUDWindow() = 0;
    virtual std::shared_ptr<CaptureOverlayPanel> makeCaptureOverlayPanel(CaptureRouterController& router) = 0;
    virtual std::shared_ptr<OverlayPanel> makeSuggestionPanel(AppComposition& app) = 0;
    // The window of this program a person types into, on a desktop that
    // brings one (it also holds the menu where there is no tray); else null.
    virtual HostWindow* hostWindow() { return nullptr; }
    // The status menu, for a desktop that gives it a place of its own (GNOME's
    // input source indicator): `menu` builds it as it is now and `chosen`
    // carries out a row, both on the main thread. True when the desktop
    // shows it; a desktop without such a place ignores it.
    virtual bool offerStatusMenu(std::function<StatusMenu()> menu,
                                 std::function<void(const StatusMenuItem&)> chosen)
    {
        (void)menu;
        (void)chosen;
        return false;
    }
    // Any thread: the offered menu's traffic so far.
    virtual StatusMenuTraffic statusMenuTraffic() { return {}; }

    // Runs `activate`, in which a window of this program that is shown
    // already asks for the keyboard because the person asked for it outside
    // our windows (the status menu): where the desktop gives the keyboard
    // over another application's window only with leave, it gets that leave.
    virtual void activateOwnWindow(const std::function<void()>& activate) { activate(); }

    // What the keyboard's input method engine makes of the input method
    // daemon's, for ProgramState; none where the keyboard is no engine.
    virtual std::optional<ProgramState::InputMethod> inputMethodState() const { return std::nullopt; }

    // What to do, on the main thread, when the keyboard's connection to its
    // display is gone. Empty: the capture road's own (any capture cancelled).
    virtual std::function<void()> keyboardLost() { return {}; }
    // The program is composed over this desktop: from now on the desktop
    // tells it what `program` asks for. Once.
    virtual void attach(Program program) = 0;
    // The program starts, just before its keyboard listener does.
    virtual void launch() = 0;
    // The program ends: nothing is told any more and whatever is on its way
    // is through. Before the composition goes.
    virtual void detach() = 0;
};

}  // namespace qm
