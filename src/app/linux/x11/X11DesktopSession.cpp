#include "app/linux/x11/X11DesktopSession.h"

#include <chrono>
#include <optional>

#include <unistd.h>

#include "app/linux/LinuxPlatform.h"
#include "base/Log.h"
#include "capture/PassiveTriggerDetector.h"
#include "platform/linux/accessibility/AtSpiAccessibilityTrust.h"
#include "platform/linux/accessibility/AtSpiCaretWatch.h"
#include "platform/linux/accessibility/AtSpiRootWindowAddress.h"

namespace qm {

namespace {

// How long a switch waits to be told for the keys typed before it.
constexpr std::chrono::milliseconds keysBeforeSwitchLimit{250};

// Where Qt 5 applications started from now on find the accessibility bus.
void publishBusAddress()
{
    if (const auto address = AtSpiAccessibilityTrust::busAddress()) {
        AtSpiRootWindowAddress::publish(*address);
    }
}

}  // namespace

std::unique_ptr<X11DesktopSession> X11DesktopSession::open(const DesktopContext& context)
{
    auto keyboard = X11Keyboard::open({});
    LinuxPlatform& platform = context.platform;
    // The keys are judged with the window and the typing they were typed
    // in (X11Workspace): the capture road's window checks read the window
    // in front as the keyboard last heard of it, and a switch is told once
    // the keyboard has taken up the keys typed before it. (The workspace
    // goes before the keyboard.)
    X11Workspace::Keys keys{
        .activeWindow = [board = keyboard.get()] { return board->activeWindow(); },
        .catchUp = [board = keyboard.get()] { board->sync(keysBeforeSwitchLimit); },
    };
    auto workspace = X11Workspace::open(platform.loop, platform.documents, DesktopContext::ownApplication(),
                                        std::move(keys));
    return std::unique_ptr<X11DesktopSession>(
        new X11DesktopSession(context, std::move(keyboard), std::move(workspace)));
}

X11DesktopSession::X11DesktopSession(const DesktopContext& context, std::unique_ptr<X11Keyboard> keyboard,
                                     std::unique_ptr<X11Workspace> workspace)
    : context_(context), keyboard_(std::move(keyboard)), workspace_(std::move(workspace)),
      faces_(context.platform, context.guard, *workspace_)
{
    LinuxPlatform& platform = context.platform;
    accessibilityBus_ = AtSpiDesktop::connect(
        platform.loop, LinuxPrivacySettings::accessibilityPrompt(platform.loop, platform.alerts));
    LinuxPrivacySettings::TurnOnAccessibility turnOnAccessibility;
    Log::print(accessibilityBus_
                   ? "🔍 LinuxPlatform: other applications' text fields through the accessibility bus"
                   : "🔍 LinuxPlatform: no accessibility bus: other applications' text fields are not read "
                     "(triggers leave them by Backspace, the overlay opens at the pointer)");
    if (accessibilityBus_) {
        turnOnAccessibility = [bus = accessibilityBus_.get()] {
            if (!bus->trust().setEnabled(true)) {
                return false;
            }
            publishBusAddress();
            return true;
        };
        if (accessibilityBus_->trust().isProcessTrusted()) {
            publishBusAddress();
        }
        accessibilityBus_->setSecureFieldListener(
            [keyboard = keyboard_.get()](bool secure) { keyboard->setSecureFieldFocused(secure); });
        accessibilityBus_->setKeyPoster(*keyboard_);
        // The BackSpace an edit falls back on goes to the window in front
        // alone, as the removal's own Delete keys do.
        accessibilityBus_->accessibility().setKeyWindow(
            [workspace = workspace_.get()] { return workspace->frontmostWindowIdentifier(); });
        // Qt 5 applications never tell the bus their window became active:
        // the window system says which application is in front.
        accessibilityBus_->accessibility().setFrontmostProcess(
            [workspace = workspace_.get()] { return workspace->frontmostProcessIdentifier().value_or(0); });
        // First in line, so the note is made before any tap reacts to the
        // key. A key that may begin a trigger has the field's caret moves
        // heard at once, after the key: the trigger's removal waits for them.
        keyEchoTap_ = keyboard_->createTap(
            EventTap::Placement::headInsert, EventTap::Options::listenOnly,
            eventMaskBit(KeyEventType::keyDown),
            [bus = accessibilityBus_.get(), keyboard = keyboard_.get()](const KeyEvent& event) {
                if (bus->noteKeyDelivered(PassiveTriggerDetector::mayBeginTrigger(event.unicodeString())))
                    [[unlikely]] {
                    keyboard->performAfterEvent([bus] { bus->wakeCaretWatch(); });
                }
                return std::optional<KeyEvent>(event);
            });
        // Once the keys pause, the caret moves are heard again: a move then
        // is the pointer's or the application's, not a key's.
        keyboard_->setTypingPauseListener(AtSpiCaretWatch::typingQuiet,
                                          [bus = accessibilityBus_.get()] { bus->wakeCaretWatch(); });
    }
    field_ = std::make_unique<AccessibilityFocusedField>(accessibility(), *workspace_);
    privacySettings_ =
        std::make_unique<LinuxPrivacySettings>(platform.loop, platform.alerts, platform.documents,
                                               *platform.eventStores, std::move(turnOnAccessibility));
}

X11DesktopSession::~X11DesktopSession()
{
    // The pause's listener speaks to the accessibility bus, which goes before the keyboard.
    if (accessibilityBus_) {
        keyboard_->setTypingPauseListener(std::chrono::milliseconds(0), {});
        keyboard_->sync(std::chrono::seconds(1));
    }
}

Pasteboard& X11DesktopSession::pasteboard()
{
    return context_.platform.pasteboard;
}

const Mouse& X11DesktopSession::mouse()
{
    return context_.platform.mouse;
}

bool X11DesktopSession::isOwnApplicationFrontmost()
{
    return workspace_->frontmostProcessIdentifier() == getpid();
}

Accessibility& X11DesktopSession::accessibility()
{
    if (accessibilityBus_) {
        return accessibilityBus_->accessibility();
    }
    return unreachableAccessibility_;
}

AccessibilityTrust& X11DesktopSession::accessibilityTrust()
{
    if (accessibilityBus_) {
        return accessibilityBus_->trust();
    }
    return unreachableTrust_;
}

std::function<void()> X11DesktopSession::keyboardLost()
{
    if (!context_.qtOnXServer) {
        return {};
    }
    // The keyboard's connection is to the server the windows are on.
    return [this] {
        if (displayLoss_) {
            displayLoss_->end();
        }
    };
}

void X11DesktopSession::attach(Program program)
{
    displayLoss_ = context_.watchDisplay(std::move(program.keepOnDisplayLoss));
}

}  // namespace qm
