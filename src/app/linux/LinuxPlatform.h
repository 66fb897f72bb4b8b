#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/PlatformBundle.h"
#include "platform/linux/eventstore/VdirEventStoreBackend.h"
#include "platform/linux/notifications/DBusDistributedNotificationCenter.h"
#include "platform/linux/notifications/DBusUserNotificationCenter.h"
#include "platform/linux/storage/SecretServiceKeychain.h"
#include "platform/linux/workspace/DesktopDocuments.h"
#include "platform/linux/workspace/LinuxActivationPolicy.h"
#include "platform/network/ChildProcessHttpClient.h"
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
class DesktopSession;

// The platform the program runs on, whatever the desktop: Qt's main loop,
// screens, pointer, clipboard and alerts, the activation policy (kept and
// logged: no Dock here), notifications over the session bus, reminders and
// calendar events as vdir collections of iCalendar files, libcurl for the
// network, files and links opened and revealed by the desktop's handlers and
// file manager, Qt's colour dialog, the Secret Service as the keychain. What
// the person types into comes with the desktop (DesktopSession), which the
// bundle is assembled with. Needs a QApplication; build and destroy it on the
// main thread, after (before) whatever was composed over it.
class LinuxPlatform {
public:
    // `defaultsFile` empty: the user defaults stay in memory. `scheduleFile`
    // keeps the notifications still to come across restarts. The calendars
    // and reminders lists are kept in the schedule file's folder, and access
    // to them is asked with `askForEventStoreAccess` (empty: an alert).
    LinuxPlatform(const Clock& clock, std::filesystem::path defaultsFile, std::filesystem::path scheduleFile,
                  VdirEventStoreBackend::AccessPrompt askForEventStoreAccess = {});
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    // The bundle over these services and `desktop`'s, keeping files in
    // `applicationSupport`. The user notification centre asks `desktop`
    // whether the program is in front: it must outlive every use of this
    // platform but its destruction.
    PlatformBundle bundle(DesktopSession& desktop, std::optional<std::filesystem::path> applicationSupport);

    const Clock& clock;
    // The folder of the schedule file, where the desktops keep their files too.
    const std::filesystem::path dataFolder;
    QtMainLoop loop;
    NotificationCenter notificationCenter;
    UserDefaults defaults;
    // Files, folders and links open with the desktop's handlers.
    DesktopDocuments documents;
    QtScreens screens;
    // The pointer, as Qt sees it.
    QtMouse mouse;
    DBusDistributedNotificationCenter distributedNotifications;
    DBusUserNotificationCenter userNotifications;
    // Qt's clipboard.
    QtPasteboard pasteboard{loop};
    QtAlertPresenter alerts{loop};
    LinuxActivationPolicy activationPolicy;
    QtColorPanel colorPanel;
    SecretServiceKeychain keychain;
    std::shared_ptr<VdirEventStoreBackend> eventStores;
    CurlHttpClient http;
    CurlHttpStreamClient httpStreams;
    // The update check runs at start; its transfer libraries are left to a
    // child (the program again, with --http-fetch) instead of staying here.
    ChildProcessHttpClient updateChecks{{"/proc/self/exe", "--http-fetch"}};

private:
    DesktopSession* desktop_ = nullptr;
};

}  // namespace qm
