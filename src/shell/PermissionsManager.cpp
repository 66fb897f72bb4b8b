/*
 * Answers grant checks and requests by delegating to the accessibility trust, a fresh event store
 * from the factory, or the user notification center. Each asynchronous request wraps its
 * completion in once(), so extra system callbacks are ignored. Event-store requests also map a
 * grant that comes with an error to false. The settings openers build a link from a pane
 * identifier and an optional anchor and hand its URL to the workspace.
 */
#include "shell/PermissionsManager.h"

#include <atomic>
#include <memory>

#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "platform/workspace/SystemSettingsLink.h"
#include "platform/workspace/Workspace.h"

namespace qm {

namespace {

// The security pane takes an anchor per privacy section; the notifications pane is opened without
// one.
constexpr const char* kSecurityPane = "com.apple.preference.security";
constexpr const char* kNotificationsPane = "com.apple.Notifications-Settings.extension";

// The system promises one answer per request; a second one must not reach
// the caller twice, from whatever thread it comes.
PermissionsManager::Completion once(PermissionsManager::Completion completion)
{
    // The flag is shared, so every copy of the returned function shares a single call. exchange
    // makes checking and setting one atomic step, so only one of two racing callers gets through.
    // An empty completion is skipped.
    auto called = std::make_shared<std::atomic<bool>>(false);
    return [called, completion = std::move(completion)](bool result) {
        if (!called->exchange(true) && completion) {
            completion(result);
        }
    };
}

bool allowsNotifications(const UserNotificationSettings& settings)
{
    using Status = UserNotificationSettings::AuthorizationStatus;
    // Any other status counts as refused. Among the allowed statuses, disabled alerts still
    // refuse. For example, provisional with alerts enabled gives true, while authorized with
    // alerts disabled gives false.
    const bool authorized = settings.authorizationStatus == Status::authorized ||
                            settings.authorizationStatus == Status::provisional ||
                            settings.authorizationStatus == Status::ephemeral;
    return authorized && settings.alertSetting != UserNotificationSettings::Setting::disabled;
}

}  // namespace

PermissionsManager::PermissionsManager(AccessibilityTrust& accessibilityTrust, Workspace& workspace,
                                       UserNotificationCenter& userNotificationCenter,
                                       EventStore::Factory eventStores)
    : accessibilityTrust_(accessibilityTrust), workspace_(workspace),
      userNotificationCenter_(userNotificationCenter), eventStores_(std::move(eventStores))
{
}

void PermissionsManager::openSettings(const SystemSettingsLink& link) const
{
    workspace_.openURL(link.url());
}

// Both event-store requests: a store lives for the request only, the macOS 14
// full-access request where there is one, and an error counts as refused.
void PermissionsManager::requestEventStoreAccess(EventStoreEntityType type, Completion completion) const
{
    // The answer captures the store, which keeps this fresh store alive until the system replies,
    // since nothing else here holds it.
    std::shared_ptr<EventStore> store = eventStores_();
    auto answer = [store, completion = once(std::move(completion))](
                      bool granted, const std::optional<PlatformError>& error) {
        // A grant that arrives together with an error is still reported as false.
        completion(granted && !error);
    };
    // Without full-access requests, the older access request serves both types. Otherwise the
    // entity type picks the events request or the reminders request.
    if (!store->supportsFullAccessRequests()) {
        store->requestAccess(type, std::move(answer));
    } else if (type == EventStoreEntityType::event) {
        store->requestFullAccessToEvents(std::move(answer));
    } else {
        store->requestFullAccessToReminders(std::move(answer));
    }
}

bool PermissionsManager::isAccessibilityTrusted()
{
    return accessibilityTrust_.isProcessTrusted();
}

bool PermissionsManager::requestAccessibility(bool prompt)
{
    return accessibilityTrust_.isProcessTrustedWithOptions(prompt);
}

std::optional<AccessibilityGrantWords> PermissionsManager::accessibilityGrantWords() const
{
    return accessibilityTrust_.grantWords();
}

void PermissionsManager::openAccessibilitySettings()
{
    openSettings({kSecurityPane, "Privacy_Accessibility"});
}

void PermissionsManager::openRemindersSettings()
{
    openSettings({kSecurityPane, "Privacy_Reminders"});
}

void PermissionsManager::openCalendarSettings()
{
    openSettings({kSecurityPane, "Privacy_Calendars"});
}

void PermissionsManager::openNotificationSettings()
{
    openSettings({kNotificationsPane, std::nullopt});
}

bool PermissionsManager::isRemindersAuthorized()
{
    // A fresh store is made for this single check.
    return eventStores_()->authorizationStatus(EventStoreEntityType::reminder) ==
           EventStoreAuthorizationStatus::fullAccess;
}

void PermissionsManager::requestRemindersAccess(Completion completion)
{
    requestEventStoreAccess(EventStoreEntityType::reminder, std::move(completion));
}

bool PermissionsManager::isCalendarAuthorized()
{
    const auto store = eventStores_();
    const auto status = store->authorizationStatus(EventStoreEntityType::event);
    // For example, writeOnly gives true where full-access requests exist and false where they do
    // not.
    if (store->supportsFullAccessRequests()) {
        return status == EventStoreAuthorizationStatus::fullAccess ||
               status == EventStoreAuthorizationStatus::writeOnly;
    }
    return status == EventStoreAuthorizationStatus::fullAccess;
}

void PermissionsManager::requestCalendarAccess(Completion completion)
{
    requestEventStoreAccess(EventStoreEntityType::event, std::move(completion));
}

void PermissionsManager::isNotificationsAuthorized(Completion completion)
{
    userNotificationCenter_.getNotificationSettings(
        [completion = once(std::move(completion))](const UserNotificationSettings& settings) {
            completion(allowsNotifications(settings));
        });
}

void PermissionsManager::requestNotificationsAccess(Completion completion)
{
    // The center is captured by reference for the follow-up settings read, relying on the
    // manager's rule that it outlives the manager.
    UserNotificationCenter& center = userNotificationCenter_;
    center.requestAuthorization(
        UserNotificationCenter::alert | UserNotificationCenter::sound | UserNotificationCenter::badge,
        [&center, completion = once(std::move(completion))](bool granted,
                                                            const std::optional<PlatformError>& error) {
            // A refusal or any error ends at false without reading the settings.
            if (!granted || error) {
                completion(false);
                return;
            }
            // The copied completion shares once()'s flag, so only one call still gets through. The
            // authorization status is not checked again here; only whether alerts are disabled
            // decides the result.
            center.getNotificationSettings([completion](const UserNotificationSettings& settings) {
                completion(settings.alertSetting != UserNotificationSettings::Setting::disabled);
            });
        });
}

}  // namespace qm
