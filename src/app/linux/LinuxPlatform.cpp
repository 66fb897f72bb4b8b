#include "app/linux/LinuxPlatform.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include <QDBusConnection>

#include <unistd.h>

#include "base/Log.h"
#include "base/Paths.h"
#include "platform/linux/ibus/IBusKeyboardEngine.h"
#include "platform/workspace/SystemSettingsLink.h"

namespace qm {

LinuxPlatform::LinuxPlatform(const Clock& clock, std::filesystem::path defaultsFile,
                             std::filesystem::path scheduleFile,
                             VdirEventStoreBackend::AccessPrompt askForEventStoreAccess,
                             Desktop desktopChoice)
    : clock(clock), defaults(std::move(defaultsFile), &notificationCenter),
      documents(QDBusConnection::sessionBus()), distributedNotifications(loop, QDBusConnection::sessionBus()),
      userNotifications(loop, clock, QDBusConnection::sessionBus(),
                        DBusUserNotificationCenter::Configuration{
                            .applicationName = "Quillmarker",
                            .scheduleFile = scheduleFile,
                            .isApplicationActive =
                                [this] {
                                    if (x11Workspace) {
                                        return x11Workspace->frontmostProcessIdentifier() == getpid();
                                    }
                                    return otherDesktop_ && otherDesktop_->isOwnApplicationFrontmost();
                                },
                        })
{
    if (desktopChoice == Desktop::x11WhereAvailable) {
        std::string whyNot;
        x11Keyboard = X11Keyboard::open({}, &whyNot);
        if (x11Keyboard) {
            const RunningApplication self{static_cast<std::int32_t>(getpid()),
                                          std::string(paths::kBundleIdentifier), "Quillmarker"};
            x11Workspace = X11Workspace::open(loop, documents, self, &whyNot);
            if (!x11Workspace) {
                x11Keyboard.reset();
            }
        }
        Log::print(x11Keyboard ? std::string("🖥️ Quillmarker: running on the X11 desktop")
                               : "🖥️ Quillmarker: no X11 desktop here (" + whyNot +
                                     "); running on the stand-in desktop");
    }
    const std::filesystem::path dataFolder = scheduleFile.parent_path();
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
    if (!x11Keyboard) {
        openWaylandSession(dataFolder);
        return;  // the other desktop brings its applications, keyboard and privacy panes
    }
    // Other applications' fields go with the X11 desktop's keyboard.
    accessibilityBus = AtSpiDesktop::connect(loop, LinuxPrivacySettings::accessibilityPrompt(loop, alerts));
    Log::print(accessibilityBus
                   ? "🔍 LinuxPlatform: other applications' text fields through the accessibility bus"
                   : "🔍 LinuxPlatform: no accessibility bus: other applications' text fields are not read "
                     "(triggers leave them by Backspace, the overlay opens at the pointer)");
    LinuxPrivacySettings::TurnOnAccessibility turnOnAccessibility;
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
        turnOnAccessibility = [bus = accessibilityBus.get()] { return bus->trust().setEnabled(true); };
    }
    privacySettings = std::make_unique<LinuxPrivacySettings>(loop, alerts, documents, *eventStores,
                                                             std::move(turnOnAccessibility));
}

LinuxPlatform::~LinuxPlatform()
{
    if (inputSourcesTrust) {
        inputSourcesTrust->suspend();
    }
}

void LinuxPlatform::openWaylandSession(const std::filesystem::path& dataFolder)
{
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (session == nullptr || std::string_view(session) != "wayland" ||
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return;
    }
    std::string whyNot = "no DISPLAY";
    if (std::getenv("DISPLAY") != nullptr) {
        xwaylandClipboard = XWaylandClipboard::open({}, &whyNot);
    }
    Log::print(xwaylandClipboard
                   ? std::string("📋 LinuxPlatform: the clipboard through XWayland")
                   : "📋 LinuxPlatform: no XWayland (" + whyNot +
                         "): copies reach the clipboard only while a Quillmarker window has the focus");
    const auto component =
        GnomeInputSources::installedComponent(std::string(IBusKeyboardEngine::componentName));
    if (!component || !GnomeInputSources::available()) {
        return;
    }
    inputSources = std::make_unique<GnomeInputSources>(GnomeInputSources::Configuration{
        .savedFile = dataFolder / "input-sources.ini",
        .engines = GnomeInputSources::enginesOf(*component),
    });
    inputSourcesTrust = std::make_unique<
        GnomeInputSourcesTrust>(*inputSources, dataFolder / "input-sources-agreed", [this] {
        documents.openURL(SystemSettingsLink{"com.apple.preference.security", "Privacy_Accessibility"}.url());
    });
}

Pasteboard& LinuxPlatform::sessionPasteboard()
{
    return xwaylandClipboard ? static_cast<Pasteboard&>(*xwaylandClipboard) : pasteboard;
}

Workspace& LinuxPlatform::sessionWorkspace()
{
    if (x11Workspace) {
        return *x11Workspace;
    }
    if (!otherDesktop_) {
        throw std::logic_error("LinuxPlatform: no desktop: not on X11, and none was given");
    }
    return otherDesktop_->workspace;
}

void LinuxPlatform::useDesktop(OtherDesktop desktop)
{
    if (onX11Desktop()) {
        throw std::logic_error("LinuxPlatform: another desktop given while on the X11 desktop");
    }
    otherDesktop_.emplace(std::move(desktop));
}

PlatformBundle LinuxPlatform::bundle(std::optional<std::filesystem::path> applicationSupport)
{
    Workspace& workspace = sessionWorkspace();
    const OtherDesktop* other = otherDesktop_ ? &*otherDesktop_ : nullptr;
    Accessibility& accessibility = other              ? other->accessibility.get()
                                   : accessibilityBus ? accessibilityBus->accessibility()
                                                      : unreachableAccessibility;
    AccessibilityTrust& trust = other ? other->accessibilityTrust.get()
                                : accessibilityBus
                                    ? static_cast<AccessibilityTrust&>(accessibilityBus->trust())
                                    : unreachableAccessibilityTrust;
    return PlatformBundle{
        .clock = clock,
        .mainLoop = loop,
        .applicationSupport = std::move(applicationSupport),
        .defaults = defaults,
        .legacyKeychain = &keychain,
        .notificationCenter = notificationCenter,
        .distributedNotificationCenter = distributedNotifications,
        .userNotificationCenter = userNotifications,
        .workspace = workspace,
        .pasteboard = sessionPasteboard(),
        .alerts = alerts,
        .colorPanel = colorPanel,
        .accessibility = accessibility,
        .accessibilityTrust = trust,
        .eventTaps = other ? other->eventTaps.get() : static_cast<EventTapFactory&>(*x11Keyboard),
        .syntheticEvents =
            other ? other->syntheticEvents.get() : static_cast<SyntheticEventPoster&>(*x11Keyboard),
        .secureInput = other ? other->secureInput.get() : static_cast<SecureInput&>(*x11Keyboard),
        .screens = screens,
        .mouse = other ? other->mouse.get() : static_cast<const Mouse&>(mouse),
        .eventStores = eventStores->factory(),
        .http = http,
        .httpStreams = httpStreams,
    };
}

}  // namespace qm
