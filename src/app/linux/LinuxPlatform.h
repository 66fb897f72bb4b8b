#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/PlatformBundle.h"
#include "platform/accessibility/AccessibilityFocusedField.h"
#include "platform/linux/accessibility/AtSpiDesktop.h"
#include "platform/linux/accessibility/UnreachableAccessibility.h"
#include "platform/linux/accessibility/UnreachableAccessibilityTrust.h"
#include "platform/linux/clipboard/XWaylandClipboard.h"
#include "platform/linux/eventstore/VdirEventStoreBackend.h"
#include "platform/linux/ibus/GnomeInputSources.h"
#include "platform/linux/ibus/GnomeInputSourcesTrust.h"
#include "platform/linux/ibus/IBusFocusedField.h"
#include "platform/linux/ibus/IBusKeyboard.h"
#include "platform/linux/keyboard/X11Keyboard.h"
#include "platform/linux/notifications/DBusDistributedNotificationCenter.h"
#include "platform/linux/notifications/DBusUserNotificationCenter.h"
#include "platform/linux/storage/SecretServiceKeychain.h"
#include "platform/linux/workspace/DesktopDocuments.h"
#include "platform/linux/workspace/LinuxActivationPolicy.h"
#include "platform/linux/workspace/LinuxPrivacySettings.h"
#include "platform/linux/workspace/WaylandWorkspace.h"
#include "platform/linux/workspace/X11Workspace.h"
#include "platform/network/CurlHttpClient.h"
#include "platform/network/CurlHttpStreamClient.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/qt/display/QtMouse.h"
#include "platform/qt/display/QtScreens.h"
#include "platform/qt/runtime/QtMainLoop.h"
#include "platform/qt/workspace/QtAlertPresenter.h"
#include "platform/qt/workspace/QtColorPanel.h"
#include "platform/qt/workspace/QtPasteboard.h"
#include "platform/storage/UserDefaults.h"

namespace qm {

class Clock;

// The platform the program runs on here: Qt's main loop, screens, clipboard
// and alerts, the activation policy (kept and logged: no Dock here),
// notifications over the session bus, reminders and calendar events as vdir
// collections of iCalendar files, libcurl for the network, files and links
// opened and revealed by the desktop's handlers and file manager, Qt's colour
// dialog, the Secret Service as the keychain; in an X11 session its keyboard
// and applications, other applications' text fields through the
// accessibility bus where the session has one; in a Wayland session the
// input method engine as the keyboard and as the way into the field it types
// into, and the accessibility bus's focus for the application in front; the
// permissions as this desktop has them (LinuxPrivacySettings). Elsewhere, or when asked, the
// person types into another desktop that the caller brings (`useDesktop`:
// the stand-in's). Needs a QApplication; build and destroy it on the main
// thread, after (before) whatever was composed over it.
class LinuxPlatform {
public:
    // `defaultsFile` empty: the user defaults stay in memory. `scheduleFile`
    // keeps the notifications still to come across restarts. The calendars
    // and reminders lists are kept in the schedule file's folder, and access
    // to them is asked with `askForEventStoreAccess` (empty: an alert).
    //
    // `desktopChoice`: the session's own desktop unless another is asked
    // for. In a Wayland session (XDG_SESSION_TYPE "wayland" and a Wayland
    // display) that is the input method engine (IBusKeyboard), never the X11
    // keyboard against XWayland, which sees only X11 windows; in an X11
    // session (XInput 2.2 and XTEST) the X11 keyboard and workspace. One log
    // line says which, or why neither.
    enum class Desktop { sessionWhereAvailable, other };
    LinuxPlatform(const Clock& clock, std::filesystem::path defaultsFile, std::filesystem::path scheduleFile,
                  VdirEventStoreBackend::AccessPrompt askForEventStoreAccess = {},
                  Desktop desktopChoice = Desktop::other);
    // Gives the person's own input sources back (capture ends with the program).
    ~LinuxPlatform();
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    // The desktop a person types into when it is not the X11 session's: its
    // applications (opening through `documents`), keyboard and Accessibility,
    // and whether this program is the one in front.
    struct OtherDesktop {
        std::reference_wrapper<Workspace> workspace;
        std::reference_wrapper<Accessibility> accessibility;
        std::reference_wrapper<AccessibilityTrust> accessibilityTrust;
        std::reference_wrapper<EventTapFactory> eventTaps;
        std::reference_wrapper<SyntheticEventPoster> syntheticEvents;
        std::reference_wrapper<SecureInput> secureInput;
        std::reference_wrapper<const Mouse> mouse;
        std::function<bool()> isOwnApplicationFrontmost;
    };
    // Off the session's desktop, before `bundle`: the desktop to use; it must
    // outlive whatever is composed over this platform. On the session's
    // desktop: std::logic_error.
    void useDesktop(OtherDesktop desktop);

    // The bundle over these services, keeping files in `applicationSupport`.
    // Off the session's desktop, `useDesktop` must have been called (std::logic_error).
    PlatformBundle bundle(std::optional<std::filesystem::path> applicationSupport);
    // True when the keyboard and the workspace are the X11 session's.
    bool onX11Desktop() const { return x11Keyboard != nullptr; }
    // True when they are the Wayland session's (the input method engine).
    bool onWaylandDesktop() const { return ibusKeyboard_ != nullptr; }
    bool onSessionDesktop() const { return onX11Desktop() || onWaylandDesktop(); }
    // The input method engine as the keyboard, on the Wayland desktop; else null.
    IBusKeyboard* ibusKeyboard() { return ibusKeyboard_.get(); }
    // The workspace of the bundle: the session's applications, or the other desktop's.
    Workspace& sessionWorkspace();
    // The clipboard of the bundle: XWayland's in a Wayland session that has
    // one (the compositor refuses a window-less client's), else Qt's.
    Pasteboard& sessionPasteboard();

    // Whether this process runs in a Wayland session with a display to reach.
    static bool isWaylandSession();

    const Clock& clock;
    QtMainLoop loop;
    NotificationCenter notificationCenter;
    UserDefaults defaults;
    // Files, folders and links open with the desktop's handlers.
    DesktopDocuments documents;
    QtScreens screens;
    // The X11 session's pointer.
    QtMouse mouse;
    DBusDistributedNotificationCenter distributedNotifications;
    DBusUserNotificationCenter userNotifications;
    QtPasteboard pasteboard{loop};
    QtAlertPresenter alerts{loop};
    LinuxActivationPolicy activationPolicy;
    QtColorPanel colorPanel;
    SecretServiceKeychain keychain;
    std::shared_ptr<VdirEventStoreBackend> eventStores;
    CurlHttpClient http;
    CurlHttpStreamClient httpStreams;
    // The X11 session's keyboard and workspace; none on another desktop.
    std::unique_ptr<X11Keyboard> x11Keyboard;
    std::unique_ptr<X11Workspace> x11Workspace;
    // Other applications' fields when the X11 session has an accessibility bus.
    std::unique_ptr<AtSpiDesktop> accessibilityBus;
    // Accessibility and its trust on the X11 desktop when there is no accessibility bus.
    UnreachableAccessibility unreachableAccessibility;
    UnreachableAccessibilityTrust unreachableAccessibilityTrust;
    // The privacy panes of the X11 desktop; another desktop brings its own.
    std::unique_ptr<LinuxPrivacySettings> privacySettings;
    // In a Wayland session with XWayland: the clipboard written while another application has the focus.
    std::unique_ptr<XWaylandClipboard> xwaylandClipboard;
    // In a GNOME Wayland session with the keyboard's component installed: the
    // input sources capture takes over, and the permission to (the desktop
    // there passes it to its privacy panes, uses it as the accessibility
    // trust and resumes it when its keyboard starts).
    std::unique_ptr<GnomeInputSources> inputSources;
    std::unique_ptr<GnomeInputSourcesTrust> inputSourcesTrust;
    // Tells Accessibility of each key the X11 keyboard lets through.
    std::shared_ptr<EventTap> keyEchoTap;
    // The Wayland session's applications (from the accessibility bus's focus)
    // and the field the input method engine types into; none elsewhere.
    std::unique_ptr<WaylandWorkspace> waylandWorkspace;
    std::unique_ptr<IBusFocusedField> engineField;
    // Elsewhere the focused field through the bundle's Accessibility.
    std::unique_ptr<AccessibilityFocusedField> accessibilityField;

private:
    // Opens the session's keyboard and workspace; false, with `whyNot`, when there are none.
    bool openX11Desktop(std::string& whyNot);
    void openWaylandDesktop();
    void openWaylandSession(const std::filesystem::path& dataFolder);

    std::optional<OtherDesktop> otherDesktop_;
    std::unique_ptr<IBusKeyboard> ibusKeyboard_;
};

}  // namespace qm
