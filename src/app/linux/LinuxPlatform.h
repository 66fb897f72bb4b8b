#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/PlatformBundle.h"
#include "platform/linux/accessibility/AtSpiDesktop.h"
#include "platform/linux/accessibility/UnreachableAccessibility.h"
#include "platform/linux/eventstore/VdirEventStoreBackend.h"
#include "platform/linux/keyboard/X11Keyboard.h"
#include "platform/linux/notifications/DBusDistributedNotificationCenter.h"
#include "platform/linux/notifications/DBusUserNotificationCenter.h"
#include "platform/linux/storage/SecretServiceKeychain.h"
#include "platform/linux/workspace/DesktopWorkspace.h"
#include "platform/linux/workspace/LinuxActivationPolicy.h"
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
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/workspace/SimPrivacySettings.h"
#include "platform/storage/UserDefaults.h"

namespace qm {

class Clock;

// The platform the program runs on here: Qt's main loop, screens, clipboard
// and alerts, the activation policy (kept and logged: no Dock here),
// notifications over the session bus, reminders and calendar
// events as vdir collections of iCalendar files, libcurl for the network,
// files and links opened and revealed by the desktop's handlers and file
// manager, Qt's colour dialog, the Secret Service as the keychain, other
// applications' text fields through the accessibility bus where the session
// has one and a display, and otherwise the stand-in desktop (its
// applications, Accessibility and keyboard) on Qt's main loop. Families without a
// Linux service yet use their stand-ins, whose permission prompts and privacy
// panes are dialogs the person answers. Needs a QApplication; build and
// destroy it on the main thread, after (before) whatever was composed over it.
class LinuxPlatform {
public:
    // `defaultsFile` empty: the user defaults stay in memory. `scheduleFile`
    // keeps the notifications still to come across restarts. The calendars
    // and reminders lists are kept in the schedule file's folder, and access
    // to them is asked with `askForEventStoreAccess` (empty: an alert).
    //
    // `desktopChoice`: in an X11 session (XInput 2.2 and XTEST) the keyboard and the
    // frontmost application are the X11 desktop's, unless the stand-in desktop
    // is asked for; without X11 the stand-in serves, and one log line says why.
    enum class Desktop { x11WhereAvailable, standIn };
    LinuxPlatform(const Clock& clock, std::filesystem::path defaultsFile, std::filesystem::path scheduleFile,
                  VdirEventStoreBackend::AccessPrompt askForEventStoreAccess = {},
                  Desktop desktopChoice = Desktop::standIn);
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    // The bundle over these services, keeping files in `applicationSupport`.
    PlatformBundle bundle(std::optional<std::filesystem::path> applicationSupport);
    // True when the keyboard and the workspace are the X11 session's.
    bool onX11Desktop() const { return x11Keyboard != nullptr; }
    // The workspace of the bundle: the X11 session's applications, or the stand-in's.
    Workspace& sessionWorkspace()
    {
        return x11Workspace ? static_cast<Workspace&>(*x11Workspace) : workspace;
    }

    const Clock& clock;
    QtMainLoop loop;
    NotificationCenter notificationCenter;
    UserDefaults defaults;
    StandInDesktop desktop{loop};
    // The stand-in's applications, with the desktop's opening and revealing.
    DesktopWorkspace workspace;
    QtScreens screens;
    // The X11 session's pointer (the stand-in desktop has its own).
    QtMouse mouse;
    DBusDistributedNotificationCenter distributedNotifications;
    DBusUserNotificationCenter userNotifications;
    QtPasteboard pasteboard{loop};
    QtAlertPresenter alerts{loop};
    LinuxActivationPolicy activationPolicy;
    QtColorPanel colorPanel;
    SecretServiceKeychain keychain;
    std::shared_ptr<VdirEventStoreBackend> eventStores;
    // The privacy panes of the stand-ins, as dialogs; they decide for the event stores too.
    std::unique_ptr<SimPrivacySettings> privacySettings;
    CurlHttpClient http;
    CurlHttpStreamClient httpStreams;
    // The X11 session's keyboard and workspace; none on the stand-in desktop.
    std::unique_ptr<X11Keyboard> x11Keyboard;
    std::unique_ptr<X11Workspace> x11Workspace;
    // Other applications' fields when the session has an accessibility bus
    // (else Accessibility stays the stand-in desktop's).
    std::unique_ptr<AtSpiDesktop> accessibilityBus;
    // Accessibility on the X11 desktop when there is no accessibility bus.
    UnreachableAccessibility unreachableAccessibility;
    // Tells Accessibility of each key the X11 keyboard lets through.
    std::shared_ptr<EventTap> keyEchoTap;
};

}  // namespace qm
