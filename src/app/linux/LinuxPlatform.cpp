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
                                    if (onSessionDesktop()) {
                                        return sessionWorkspace().frontmostProcessIdentifier() == getpid();
                                    }
                                    return otherDesktop_ && otherDesktop_->isOwnApplicationFrontmost();
                                },
                        })
{
    if (desktopChoice == Desktop::sessionWhereAvailable) {
        if (isWaylandSession()) {
            openWaylandDesktop();
            Log::print(
                "🖥️ Quillmarker: running on the Wayland desktop, keys through the input method engine "
                "(IBus)");
        } else {
            std::string whyNot;
            Log::print(openX11Desktop(whyNot) ? std::string("🖥️ Quillmarker: running on the X11 desktop")
                                              : "🖥️ Quillmarker: no X11 desktop here (" + whyNot +
                                                    "); running on the stand-in desktop");
        }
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
    if (!onSessionDesktop()) {
        return;  // the other desktop brings its applications, keyboard and privacy panes
    }
    accessibilityBus = AtSpiDesktop::connect(loop, LinuxPrivacySettings::accessibilityPrompt(loop, alerts));
    LinuxPrivacySettings::TurnOnAccessibility turnOnAccessibility;
    if (accessibilityBus) {
        turnOnAccessibility = [bus = accessibilityBus.get()] { return bus->trust().setEnabled(true); };
    }
    if (ibusKeyboard_) {
        openWaylandSession(dataFolder);
        // The engine reaches the field itself; the bus only tells whose it is.
        const RunningApplication self{static_cast<std::int32_t>(getpid()),
                                      std::string(paths::kBundleIdentifier), "Quillmarker"};
        waylandWorkspace = std::make_unique<WaylandWorkspace>(
            loop, documents, self, accessibilityBus ? &accessibilityBus->accessibility() : nullptr);
        engineField = std::make_unique<IBusFocusedField>(ibusKeyboard_->engine());
        Log::print(!accessibilityBus ? "🔍 LinuxPlatform: no accessibility bus: no application is known to be "
                                       "in front (exclusions do not apply)"
                   : accessibilityBus->trust().isProcessTrusted()
                       ? "🔍 LinuxPlatform: the application in front from the accessibility bus's focus events"
                       : "🔍 LinuxPlatform: the accessibility bus is off: no application is known to be in "
                         "front until it is turned on (exclusions do not apply)");
    } else {
        // Other applications' fields go with the X11 desktop's keyboard.
        Log::print(
            accessibilityBus
                ? "🔍 LinuxPlatform: other applications' text fields through the accessibility bus"
                : "🔍 LinuxPlatform: no accessibility bus: other applications' text fields are not read "
                  "(triggers leave them by Backspace, the overlay opens at the pointer)");
        if (accessibilityBus) {
            accessibilityBus->setSecureFieldListener(
                [keyboard = x11Keyboard.get()](bool secure) { keyboard->setSecureFieldFocused(secure); });
            accessibilityBus->setKeyPoster(*x11Keyboard);
            if (x11Workspace) {
                // Qt 5 applications never tell the bus their window became
                // active: the window system says which application is in front.
                accessibilityBus->accessibility().setFrontmostProcess([workspace = x11Workspace.get()] {
                    return workspace->frontmostProcessIdentifier().value_or(0);
                });
            }
            // First in line, so the note is made before any tap reacts to the key.
            keyEchoTap = x11Keyboard->createTap(
                EventTap::Placement::headInsert, EventTap::Options::listenOnly,
                eventMaskBit(KeyEventType::keyDown), [bus = accessibilityBus.get()](const KeyEvent& event) {
                    bus->noteKeyDelivered();
                    return std::optional<KeyEvent>(event);
                });
        }
    }
    privacySettings = std::make_unique<LinuxPrivacySettings>(
        loop, alerts, documents, *eventStores, std::move(turnOnAccessibility), inputSourcesTrust.get());
    if (inputSourcesTrust && inputSourcesTrust->agreed()) {
        // The person agreed on an earlier start: the engines take their places
        // again, once this process answers for them. The desktop asks for an
        // engine as soon as it is a source; nobody answering, the input method
        // daemon would start another copy of the program to.
        if (ibusKeyboard_->engine().waitUntilRegistered(std::chrono::seconds(2))) {
            inputSourcesTrust->resume();
        } else {
            Log::print("⌨️ LinuxPlatform: the input method daemon did not answer: Quillmarker's input "
                       "sources are not put back");
        }
    }
}

bool LinuxPlatform::isWaylandSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return type != nullptr && std::string_view(type) == "wayland" && display != nullptr && *display != '\0';
}

bool LinuxPlatform::openX11Desktop(std::string& whyNot)
{
    x11Keyboard = X11Keyboard::open({}, &whyNot);
    if (x11Keyboard) {
        const RunningApplication self{static_cast<std::int32_t>(getpid()),
                                      std::string(paths::kBundleIdentifier), "Quillmarker"};
        x11Workspace = X11Workspace::open(loop, documents, self, &whyNot);
        if (!x11Workspace) {
            x11Keyboard.reset();
        }
    }
    return x11Keyboard != nullptr;
}

void LinuxPlatform::openWaylandDesktop()
{
    // The engine's component is the one the installed XML declares; the
    // desktop hands it keys once it is an input source.
    ibusKeyboard_ = std::make_unique<IBusKeyboard>();
}

LinuxPlatform::~LinuxPlatform()
{
    if (inputSourcesTrust) {
        inputSourcesTrust->suspend();
    }
}

void LinuxPlatform::openWaylandSession(const std::filesystem::path& dataFolder)
{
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
        Log::print(std::string("⌨️ LinuxPlatform: ") +
                   (component
                        ? "no GNOME input sources here"
                        : "the keyboard engine's component is not installed (scripts/setup installs it)") +
                   ": the keyboard engine hears keys only where it is made the input source by hand");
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
    if (waylandWorkspace) {
        return *waylandWorkspace;
    }
    if (!otherDesktop_) {
        throw std::logic_error("LinuxPlatform: no desktop: not on X11, and none was given");
    }
    return otherDesktop_->workspace;
}

void LinuxPlatform::useDesktop(OtherDesktop desktop)
{
    if (onSessionDesktop()) {
        throw std::logic_error("LinuxPlatform: another desktop given while on the session's desktop");
    }
    otherDesktop_.emplace(std::move(desktop));
}

PlatformBundle LinuxPlatform::bundle(std::optional<std::filesystem::path> applicationSupport)
{
    Workspace& workspace = sessionWorkspace();
    const OtherDesktop* other = otherDesktop_ ? &*otherDesktop_ : nullptr;
    Accessibility& accessibility = other ? other->accessibility.get()
                                   : accessibilityBus
                                       ? static_cast<Accessibility&>(accessibilityBus->accessibility())
                                       : unreachableAccessibility;
    if (!engineField && !accessibilityField) {
        // Made once: every bundle given out names it.
        accessibilityField = std::make_unique<AccessibilityFocusedField>(accessibility, workspace);
    }
    FocusedField& field = engineField ? static_cast<FocusedField&>(*engineField) : *accessibilityField;
    // On Wayland the engine hears keys exactly while its engines are the
    // input sources: that is the permission there.
    AccessibilityTrust& trust =
        other               ? other->accessibilityTrust.get()
        : inputSourcesTrust ? static_cast<AccessibilityTrust&>(*inputSourcesTrust)
        : engineField       ? static_cast<AccessibilityTrust&>(unreachableAccessibilityTrust)
        : accessibilityBus  ? static_cast<AccessibilityTrust&>(accessibilityBus->trust())
                            : unreachableAccessibilityTrust;
    EventTapFactory* sessionTaps = ibusKeyboard_ ? static_cast<EventTapFactory*>(ibusKeyboard_.get())
                                                 : static_cast<EventTapFactory*>(x11Keyboard.get());
    SyntheticEventPoster* sessionPoster = ibusKeyboard_
                                              ? static_cast<SyntheticEventPoster*>(ibusKeyboard_.get())
                                              : static_cast<SyntheticEventPoster*>(x11Keyboard.get());
    SecureInput* sessionSecureInput = ibusKeyboard_ ? static_cast<SecureInput*>(ibusKeyboard_.get())
                                                    : static_cast<SecureInput*>(x11Keyboard.get());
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
        .focusedField = field,
        .eventTaps = other ? other->eventTaps.get() : *sessionTaps,
        .syntheticEvents = other ? other->syntheticEvents.get() : *sessionPoster,
        .secureInput = other ? other->secureInput.get() : *sessionSecureInput,
        .screens = screens,
        .mouse = other ? other->mouse.get() : static_cast<const Mouse&>(mouse),
        .eventStores = eventStores->factory(),
        .http = http,
        .httpStreams = httpStreams,
    };
}

}  // namespace qm
