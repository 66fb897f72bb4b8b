#include "app/linux/LinuxPlatform.h"

#include <QDBusConnection>

#include <unistd.h>

#include "base/Log.h"
#include "platform/workspace/Alert.h"

namespace qm {

namespace {

// The question the system asks before a program may touch the user's calendars or lists.
VdirEventStoreBackend::AccessPrompt alertPrompt(AlertPresenter& alerts)
{
    return [&alerts](EventStoreEntityType type, std::function<void(bool)> answer) {
        Alert alert;
        alert.messageText = type == EventStoreEntityType::event
                                ? "“Quillmarker” would like to access your calendar."
                                : "“Quillmarker” would like to access your reminders.";
        alert.informativeText = type == EventStoreEntityType::event
                                    ? "Events you capture with //calendar are added to your default calendar."
                                    : "Lines you capture with //reminders are added to your default list.";
        alert.addButton("Allow Full Access");
        alert.addButton("Don’t Allow");
        answer(alert.runModal(alerts) == Alert::alertFirstButtonReturn);
    };
}

// The question before the desktop's accessibility is turned on; asked on the
// main loop, after the trust check that wanted it has returned.
AtSpiAccessibilityTrust::Ask accessibilityPrompt(MainLoop& loop, AlertPresenter& alerts)
{
    return [&loop, &alerts](std::function<void(bool)> answer) {
        loop.post([&alerts, answer = std::move(answer)] {
            Alert alert;
            alert.messageText =
                "“Quillmarker” would like to read and edit text fields in other applications.";
            alert.informativeText =
                "This turns on the desktop’s accessibility support, which applications use "
                "to show their text fields to Quillmarker.";
            alert.addButton("Turn On");
            alert.addButton("Don’t Allow");
            answer(alert.runModal(alerts) == Alert::alertFirstButtonReturn);
        });
    };
}

}  // namespace

LinuxPlatform::LinuxPlatform(const Clock& clock, std::filesystem::path defaultsFile,
                             std::filesystem::path scheduleFile,
                             VdirEventStoreBackend::AccessPrompt askForEventStoreAccess,
                             Desktop desktopChoice)
    : clock(clock), defaults(std::move(defaultsFile), &notificationCenter),
      workspace(desktop.workspace(), QDBusConnection::sessionBus()),
      distributedNotifications(loop, QDBusConnection::sessionBus()),
      userNotifications(loop, clock, QDBusConnection::sessionBus(),
                        DBusUserNotificationCenter::Configuration{
                            .applicationName = "Quillmarker",
                            .scheduleFile = scheduleFile,
                            .isApplicationActive =
                                [this] {
                                    return x11Workspace
                                               ? x11Workspace->frontmostProcessIdentifier() == getpid()
                                               : desktop.ownApplication().isFrontmost();
                                },
                        })
{
    if (desktopChoice == Desktop::x11WhereAvailable) {
        std::string whyNot;
        x11Keyboard = X11Keyboard::open({}, &whyNot);
        if (x11Keyboard) {
            const RunningApplication self{static_cast<std::int32_t>(getpid()),
                                          StandInDesktop::ownBundleIdentifier, StandInDesktop::ownName};
            x11Workspace = X11Workspace::open(loop, workspace, self, &whyNot);
            if (!x11Workspace) {
                x11Keyboard.reset();
            }
        }
        Log::print(x11Keyboard ? std::string("🖥️ Quillmarker: running on the X11 desktop")
                               : "🖥️ Quillmarker: no X11 desktop here (" + whyNot +
                                     "); running on the stand-in desktop");
    }
    // Nobody reads the stand-in keyboard's log of delivered keys in the
    // program: it would hold the user's last few thousand keystrokes.
    desktop.eventTaps().setDeliveryLogLimit(0);
    const std::filesystem::path dataFolder = scheduleFile.parent_path();
    eventStores = std::make_shared<VdirEventStoreBackend>(
        loop, clock,
        VdirEventStoreBackend::Configuration{
            .folder = dataFolder,
            .accessFile = dataFolder / "eventstore-access.json",
            .askForAccess = askForEventStoreAccess ? std::move(askForEventStoreAccess) : alertPrompt(alerts),
        });
    // Other applications' fields go with the X11 desktop's keyboard: the
    // stand-in keyboard types into the stand-in's own fields, which only its
    // Accessibility reaches.
    if (x11Keyboard) {
        accessibilityBus = AtSpiDesktop::connect(loop, accessibilityPrompt(loop, alerts));
    }
    Log::print(
        accessibilityBus ? "🔍 LinuxPlatform: other applications' text fields through the accessibility bus"
        : x11Keyboard ? "🔍 LinuxPlatform: no accessibility bus: other applications' text fields are not read "
                        "(triggers leave them by Backspace, the overlay opens at the pointer)"
                      : "🔍 LinuxPlatform: Accessibility stays on the stand-in desktop");
    if (accessibilityBus) {
        accessibilityBus->setSecureFieldListener(
            [keyboard = x11Keyboard.get()](bool secure) { keyboard->setSecureFieldFocused(secure); });
        // First in line, so the note is made before any tap reacts to the key.
        keyEchoTap = x11Keyboard->createTap(
            EventTap::Location::session, EventTap::Placement::headInsert, EventTap::Options::listenOnly,
            eventMaskBit(KeyEventType::keyDown), [bus = accessibilityBus.get()](const KeyEvent& event) {
                bus->noteKeyDelivered();
                return std::optional<KeyEvent>(event);
            });
    }
    // The receipts of reminders and calendar events reveal the applications
    // that keep them elsewhere; here that is their collections.
    workspace.setApplicationFolder("/System/Applications/Calendar.app",
                                   eventStores->collectionsFolder(EventStoreEntityType::event).string());
    workspace.setApplicationFolder("/System/Applications/Reminders.app",
                                   eventStores->collectionsFolder(EventStoreEntityType::reminder).string());
    privacySettings = std::make_unique<SimPrivacySettings>(
        loop, alerts, desktop.workspace(), desktop.trust(),
        SimPrivacySettings::EventStoreAccess{
            .setPromptPresenter = nullptr,
            .setAuthorizationStatus =
                [stores = eventStores](EventStoreEntityType type, EventStoreAuthorizationStatus status) {
                    stores->setAuthorizationStatus(type, status);
                },
        });
    if (accessibilityBus) {
        // Allowing turns the desktop's accessibility on; refusing leaves it
        // as it is, since others (a screen reader) may need it.
        privacySettings->setAccessibilityDecision([bus = accessibilityBus.get()](bool allowed) {
            if (allowed) {
                bus->trust().setEnabled(true);
            }
        });
    }
}

PlatformBundle LinuxPlatform::bundle(std::optional<std::filesystem::path> applicationSupport)
{
    return PlatformBundle{
        .clock = clock,
        .mainLoop = loop,
        .applicationSupport = std::move(applicationSupport),
        .defaults = defaults,
        .legacyKeychain = &keychain,
        .notificationCenter = notificationCenter,
        .distributedNotificationCenter = distributedNotifications,
        .userNotificationCenter = userNotifications,
        .workspace = sessionWorkspace(),
        .pasteboard = pasteboard,
        .alerts = alerts,
        .colorPanel = colorPanel,
        .accessibility = accessibilityBus ? accessibilityBus->accessibility()
                         : x11Keyboard    ? static_cast<Accessibility&>(unreachableAccessibility)
                                          : desktop.accessibility(),
        .accessibilityTrust = accessibilityBus ? static_cast<AccessibilityTrust&>(accessibilityBus->trust())
                                               : static_cast<AccessibilityTrust&>(desktop.trust()),
        .eventTaps = x11Keyboard ? static_cast<EventTapFactory&>(*x11Keyboard) : desktop.eventTaps(),
        .syntheticEvents =
            x11Keyboard ? static_cast<SyntheticEventPoster&>(*x11Keyboard) : desktop.syntheticEvents(),
        .secureInput = x11Keyboard ? static_cast<SecureInput&>(*x11Keyboard) : desktop.secureInput(),
        .screens = screens,
        .mouse = x11Keyboard ? static_cast<const Mouse&>(mouse) : desktop.mouse(),
        .eventStores = eventStores->factory(),
        .http = http,
        .httpStreams = httpStreams,
    };
}

}  // namespace qm
