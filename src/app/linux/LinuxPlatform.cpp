/*
 * Builds the services every desktop shares, over Qt's loop and the session bus, and lends them
 * with a desktop's own into a PlatformBundle. The constructor ties the defaults to the
 * notification centre, keeps the notifications' schedule in its file, and puts the event store
 * backend in that file's folder. bundle() then records the desktop; the user notification centre
 * asks that desktop, through desktop_, whether this program is in front.
 */
#include "app/linux/LinuxPlatform.h"

#include <QDBusConnection>

#include "app/DesktopSession.h"
#include "platform/linux/workspace/LinuxPrivacySettings.h"

namespace qm {

// The front check reads desktop_ each time it is called, so it answers false until bundle() has
// recorded a desktop.
LinuxPlatform::LinuxPlatform(const Clock& clock, std::filesystem::path defaultsFile,
                             std::filesystem::path scheduleFile,
                             VdirEventStoreBackend::AccessPrompt askForEventStoreAccess)
    : clock(clock), dataFolder(scheduleFile.parent_path()),
      defaults(std::move(defaultsFile), &notificationCenter), documents(QDBusConnection::sessionBus()),
      distributedNotifications(loop, QDBusConnection::sessionBus()),
      userNotifications(
          loop, clock, QDBusConnection::sessionBus(),
          DBusUserNotificationCenter::Configuration{
              .applicationName = "Quillmarker",
              .scheduleFile = scheduleFile,
              .isApplicationActive =
                  [this] { return desktop_ != nullptr && desktop_->isOwnApplicationFrontmost(); },
          })
{
    // An empty askForEventStoreAccess falls back to LinuxPrivacySettings' prompt, which asks
    // through the `alerts` member; the collections live in dataFolder, the schedule file's folder.
    eventStores = std::make_shared<VdirEventStoreBackend>(
        loop, clock,
        VdirEventStoreBackend::Configuration{
            .folder = dataFolder,
            .accessFile = dataFolder / "eventstore-access.json",
            .askForAccess = askForEventStoreAccess ? std::move(askForEventStoreAccess)
                                                   : LinuxPrivacySettings::accessPrompt(alerts),
        });
    // The receipts of reminders and calendar events reveal the applications
    // that keep them elsewhere; here that is their collections.
    documents.setApplicationFolder("/System/Applications/Calendar.app",
                                   eventStores->collectionsFolder(EventStoreEntityType::event).string());
    documents.setApplicationFolder("/System/Applications/Reminders.app",
                                   eventStores->collectionsFolder(EventStoreEntityType::reminder).string());
}

PlatformBundle LinuxPlatform::bundle(DesktopSession& desktop,
                                     std::optional<std::filesystem::path> applicationSupport)
{
    // Overwritten on every call, so the front check asks the desktop that was bundled last.
    desktop_ = &desktop;
    // Services that do not depend on the desktop come from the members. What the person types into
    // comes from `desktop`: workspace, clipboard, accessibility, focused field, keys, secure input
    // and pointer. The keychain and the update checks are passed by address.
    return PlatformBundle{
        .clock = clock,
        .mainLoop = loop,
        .applicationSupport = std::move(applicationSupport),
        .defaults = defaults,
        .legacyKeychain = &keychain,
        .notificationCenter = notificationCenter,
        .distributedNotificationCenter = distributedNotifications,
        .userNotificationCenter = userNotifications,
        .workspace = desktop.workspace(),
        .pasteboard = desktop.pasteboard(),
        .alerts = alerts,
        .colorPanel = colorPanel,
        .accessibility = desktop.accessibility(),
        .accessibilityTrust = desktop.accessibilityTrust(),
        .focusedField = desktop.focusedField(),
        .eventTaps = desktop.eventTaps(),
        .syntheticEvents = desktop.syntheticEvents(),
        .secureInput = desktop.secureInput(),
        .screens = screens,
        .mouse = desktop.mouse(),
        .eventStores = eventStores->factory(),
        .http = http,
        .httpStreams = httpStreams,
        .updateChecks = &updateChecks,
    };
}

}  // namespace qm
