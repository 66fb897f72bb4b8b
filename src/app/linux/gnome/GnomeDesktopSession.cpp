#include "app/linux/gnome/GnomeDesktopSession.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>

#include "app/AppComposition.h"
#include "app/AssistantServices.h"
#include "app/linux/CaretSuggestionPanel.h"
#include "app/linux/LinuxPlatform.h"
#include "app/linux/gnome/IBusCaptureOverlayPanel.h"
#include "app/linux/gnome/IBusHUDWindow.h"
#include "app/linux/gnome/IBusSuggestionPanel.h"
#include "base/Log.h"
#include "base/Text.h"
#include "capture/PassiveTriggerDetector.h"
#include "platform/linux/accessibility/AtSpiCaretWatch.h"
#include "platform/linux/display/XDisplayError.h"
#include "platform/linux/ibus/IBusKeyboardEngine.h"
#include "platform/linux/workspace/WaylandLaunchNotice.h"
#include "platform/workspace/SystemSettingsLink.h"
#include "shell/HUDView.h"

namespace qm {

GnomeDesktopSession::GnomeDesktopSession(const DesktopContext& context) : context_(context)
{
    LinuxPlatform& platform = context.platform;
    accessibilityBus_ = AtSpiDesktop::connect(
        platform.loop, LinuxPrivacySettings::accessibilityPrompt(platform.loop, platform.alerts));
    LinuxPrivacySettings::TurnOnAccessibility turnOnAccessibility;
    if (accessibilityBus_) {
        turnOnAccessibility = [bus = accessibilityBus_.get()] { return bus->trust().setEnabled(true); };
    }
    openClipboard();
    openInputSources();
    // The engine reaches the field itself; the bus only tells whose it is.
    workspace_ = std::make_unique<WaylandWorkspace>(
        platform.loop, platform.documents, DesktopContext::ownApplication(),
        accessibilityBus_ ? &accessibilityBus_->accessibility() : nullptr);
    Log::print(!accessibilityBus_ ? "🔍 LinuxPlatform: no accessibility bus: no application is known to be "
                                    "in front (exclusions do not apply)"
               : accessibilityBus_->trust().isProcessTrusted()
                   ? "🔍 LinuxPlatform: the application in front from the accessibility bus's focus events"
                   : "🔍 LinuxPlatform: the accessibility bus is off: no application is known to be in "
                     "front until it is turned on (exclusions do not apply)");
    privacySettings_ = std::make_unique<LinuxPrivacySettings>(
        platform.loop, platform.alerts, platform.documents, *platform.eventStores,
        std::move(turnOnAccessibility), inputSourcesTrust_.get());
    if (accessibilityBus_) {
        hearNoCaretMovesWhileTyping();
    }
}

void GnomeDesktopSession::hearNoCaretMovesWhileTyping()
{
    // The engine reads and edits the field itself, so no read waits for a
    // key's echo: the keys are noted for the caret watch alone. First in
    // line, so the note is made before any tap reacts to the key; a key that
    // may begin a trigger has the moves heard at once, after the key.
    keyNoteTap_ = keyboard_.createTap(
        EventTap::Placement::headInsert, EventTap::Options::listenOnly, eventMaskBit(KeyEventType::keyDown),
        [bus = accessibilityBus_.get(), &keyboard = keyboard_](const KeyEvent& event) {
            if (bus->noteKeyForCaretWatch(PassiveTriggerDetector::mayBeginTrigger(event.unicodeString())))
                [[unlikely]] {
                keyboard.performAfterEvent([bus] { bus->wakeCaretWatch(); });
            }
            return std::optional<KeyEvent>(event);
        });
    // Once the keys pause, the moves are heard again: a move then is the
    // pointer's or the application's, not a key's.
    keyboard_.setTypingPauseListener(AtSpiCaretWatch::typingQuiet,
                                     [bus = accessibilityBus_.get()] { bus->wakeCaretWatch(); });
}

GnomeDesktopSession::~GnomeDesktopSession()
{
    if (inputSourcesTrust_) {
        inputSourcesTrust_->suspend();
    }
}

void GnomeDesktopSession::openClipboard()
{
    std::string whyNot = "no DISPLAY";
    if (std::getenv("DISPLAY") != nullptr) {
        try {
            xwaylandClipboard_ = XWaylandClipboard::open();
        } catch (const XDisplayError& error) {
            whyNot = error.what();
        }
    }
    Log::print(xwaylandClipboard_
                   ? std::string("📋 LinuxPlatform: the clipboard through XWayland")
                   : "📋 LinuxPlatform: no XWayland (" + whyNot +
                         "): copies reach the clipboard only while a Quillmarker window has the focus");
}

void GnomeDesktopSession::openInputSources()
{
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
    inputSources_ = std::make_unique<GnomeInputSources>(GnomeInputSources::Configuration{
        .savedFile = context_.platform.dataFolder / "input-sources.ini",
        .engines = GnomeInputSources::enginesOf(*component),
        .awaitEngine =
            [this](const std::string& engine) {
                keyboard_.engine().awaitGlobalEngine(engine, std::chrono::seconds(2));
            },
    });
    inputSourcesTrust_ = std::make_unique<GnomeInputSourcesTrust>(
        *inputSources_, context_.platform.dataFolder / "input-sources-agreed",
        [&documents = context_.platform.documents] {
            documents.openURL(
                SystemSettingsLink{"com.apple.preference.security", "Privacy_Accessibility"}.url());
        });
}

Pasteboard& GnomeDesktopSession::pasteboard()
{
    if (xwaylandClipboard_) {
        return *xwaylandClipboard_;
    }
    return context_.platform.pasteboard;
}

const Mouse& GnomeDesktopSession::mouse()
{
    return context_.platform.mouse;
}

bool GnomeDesktopSession::isOwnApplicationFrontmost()
{
    return workspace_->frontmostProcessIdentifier() == getpid();
}

Accessibility& GnomeDesktopSession::accessibility()
{
    if (accessibilityBus_) {
        return accessibilityBus_->accessibility();
    }
    return unreachableAccessibility_;
}

AccessibilityTrust& GnomeDesktopSession::accessibilityTrust()
{
    if (inputSourcesTrust_) {
        return *inputSourcesTrust_;
    }
    return unreachableTrust_;
}

std::function<void(std::optional<IBusCaretPopup>)> GnomeDesktopSession::caretPopup(bool forCapture)
{
    return [this, forCapture, owner = popupOwners_.join()](std::optional<IBusCaretPopup> popup) {
        // One popup at the caret: while a capture is open it is the capture's.
        if (!forCapture && program_.isCaptureOpen && program_.isCaptureOpen()) {
            return;
        }
        if (popup) {
            popupOwners_.drawn(owner);
            keyboard_.showPopup(std::move(*popup));
        } else if (forCapture || popupOwners_.hides(owner)) {
            popupOwners_.hidden();
            keyboard_.hidePopup();
        }
    };
}

std::unique_ptr<HUDWindow> GnomeDesktopSession::makeHUDWindow()
{
    // The compositor gives every new window of ours the focus. With no caret
    // below the top bar to show it at, the message goes where the HUD sits on
    // other desktops: centred above the screen's bottom edge.
    return std::make_unique<IBusHUDWindow>(
        context_.platform.loop, [this, owner = popupOwners_.join()](std::optional<IBusCaretPopup> popup) {
            if (program_.isCaptureOpen && program_.isCaptureOpen()) {
                return;
            }
            if (!popup) {
                // A message whose time is up leaves the AI card or the chips drawn since in place.
                if (popupOwners_.hides(owner)) {
                    keyboard_.hidePopup();
                }
                return;
            }
            popupOwners_.drawn(owner);
            const Size size = HUDView::panelSize(text::toUtf8(popup->line));
            IBusCaretRectangle place{0, 0, 1, 1};
            if (const auto screen = context_.platform.screens.mainScreen()) {
                place.x = static_cast<int>(screen->frame.width() / 2 - size.width / 2);
                place.y = static_cast<int>(screen->frame.height() - HUDView::bottomOffset - size.height);
            }
            keyboard_.showPopupVisibly(std::move(*popup), place, topBarHeight);
        });
}

std::shared_ptr<CaptureOverlayPanel>
GnomeDesktopSession::makeCaptureOverlayPanel(CaptureRouterController& router)
{
    LinuxPlatform& platform = context_.platform;
    return std::make_shared<IBusCaptureOverlayPanel>(
        platform.loop, router, platform.notificationCenter, platform.defaults, keyboard_, keyboard_,
        caretPopup(true),
        [&keyboard = keyboard_](std::function<void()> fieldLeft) {
            keyboard.setFieldLeftObserver(std::move(fieldLeft));
        },
        [&keyboard = keyboard_](std::function<void()> caretMoved) {
            keyboard.setCaretMovedObserver(std::move(caretMoved));
        });
}

std::shared_ptr<OverlayPanel> GnomeDesktopSession::makeSuggestionPanel(AppComposition& app)
{
    return makeCaretSuggestionPanel(context_.platform, app, keyboard_, keyboard_, caretPopup(false));
}

namespace {

// The menu's rows as the indicator shows them, each keyed by its place.
std::vector<IBusMenuProperty> menuRows(const std::vector<StatusMenuItem>& items, const std::string& prefix,
                                       std::map<std::string, StatusMenuItem>& byKey)
{
    std::vector<IBusMenuProperty> rows;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const StatusMenuItem& item = items[i];
        IBusMenuProperty row;
        row.key = prefix + std::to_string(i);
        row.separator = item.isSeparator;
        row.label = item.title;
        row.sensitive = item.isEnabled();
        row.submenu = menuRows(item.submenu, row.key + ".", byKey);
        byKey[row.key] = item;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

bool GnomeDesktopSession::offerStatusMenu(std::function<StatusMenu()> menu,
                                          std::function<void(const StatusMenuItem&)> chosen)
{
    statusMenu_ = std::move(menu);
    statusMenuChosen_ = std::move(chosen);
    publishStatusMenu();
    return true;
}

StatusMenuTraffic GnomeDesktopSession::statusMenuTraffic()
{
    const IBusKeyboardEngine::MenuTraffic traffic = keyboard_.engine().menuTraffic();
    return {.given = traffic.given, .chosen = traffic.chosen};
}

void GnomeDesktopSession::activateOwnWindow(const std::function<void()>& activate)
{
    const std::optional<std::string> id = WaylandLaunchNotice::announce();
    if (id) {
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(*id));
    }
    activate();
    // Qt takes it when a window presents it; one left over would pass to the
    // next activation and to every process started from here.
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

std::optional<ProgramState::InputMethod> GnomeDesktopSession::inputMethodState() const
{
    const auto global = keyboard_.engine().globalEngine();
    if (!global) {
        return std::nullopt;
    }
    return ProgramState::InputMethod{global->name, global->settled, global->askedFor,
                                     keyboard_.engine().isFieldFocused()};
}

void GnomeDesktopSession::publishStatusMenu()
{
    if (!statusMenu_) {
        return;
    }
    statusMenuRows_.clear();
    std::vector<IBusMenuProperty> rows = menuRows(statusMenu_().items, "quillmarker.menu.", statusMenuRows_);
    MainLoop& loop = context_.platform.loop;
    auto chosen = [&loop, handle = alive_.guard([this](const std::string& key) {
        const auto row = statusMenuRows_.find(key);
        if (row != statusMenuRows_.end() && statusMenuChosen_) {
            // A copy: carrying it out may build the menu anew.
            const StatusMenuItem item = row->second;
            statusMenuChosen_(item);
        }
    })](const std::string& key) { loop.post([handle, key]() mutable { handle(key); }); };
    keyboard_.engine().post([&engine = keyboard_.engine(), rows = std::move(rows),
                             chosen = std::move(chosen)] { engine.setMenu(rows, chosen); });
}

void GnomeDesktopSession::attach(Program program)
{
    program_ = std::move(program);
    keyboard_.setNewFieldObserver(
        [newField = program_.newFieldFocused, &loop = context_.platform.loop,
         refresh = alive_.guard([this] { publishStatusMenu(); })](std::u16string_view textBeforeCaret) {
            if (newField) {
                newField(textBeforeCaret);
            }
            // The figures as of now, for when the person opens the indicator's menu.
            loop.post(refresh);
        });
    displayLoss_ = context_.watchDisplay(program_.keepOnDisplayLoss);
    if (inputSourcesTrust_ && inputSourcesTrust_->agreed()) {
        // The person agreed on an earlier start: the engines take their places
        // again, once this process answers for them. The desktop asks for an
        // engine as soon as it is a source; nobody answering, the input method
        // daemon would start another copy of the program to.
        if (keyboard_.engine().waitUntilRegistered(std::chrono::seconds(2))) {
            inputSourcesTrust_->resume(
                [&engine = keyboard_.engine()](const std::string& name) { engine.useAsGlobalEngine(name); });
        } else {
            Log::print("⌨️ LinuxPlatform: the input method daemon did not answer: Quillmarker's input "
                       "sources are not put back");
        }
    }
    // Once they are in place: a shell that set its own engine over ours
    // (late at its start, or at a login) is asked for the current source's.
    if (inputSources_) {
        keyboard_.engine().keepGlobalEngine([&sources = *inputSources_](const std::string& global) {
            return sources.engineInPlaceOf(global);
        });
    }
}

void GnomeDesktopSession::detach()
{
    keyboard_.setNewFieldObserver({});
    keyboard_.sync();
    displayLoss_.reset();
}

}  // namespace qm
