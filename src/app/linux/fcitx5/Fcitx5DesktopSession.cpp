/*
 * Runs the Wayland session where keys, the focused field and the caret popup all pass through this
 * program's fcitx5 module, held in keyboard_. The constructor opens the module's socket first,
 * then builds over it the focused field, the trust check, the XWayland clipboard where possible,
 * the workspace and the privacy settings. The faces made later all draw through caretPopup, which
 * shares the one popup among them via popupOwners_. attach() hands in the program's callbacks and
 * waits briefly for the module; detach() clears the field observer.
 */
#include "app/linux/fcitx5/Fcitx5DesktopSession.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>

#include "app/linux/CaretSuggestionPanel.h"
#include "app/linux/LinuxPlatform.h"
#include "app/linux/gnome/IBusCaptureOverlayPanel.h"
#include "app/linux/gnome/IBusHUDWindow.h"
#include "base/Log.h"
#include "platform/linux/display/XDisplayError.h"

namespace qm {

Fcitx5DesktopSession::Fcitx5DesktopSession(const DesktopContext& context, Fcitx5AddonTrust::Desktop desktop)
    : context_(context)
{
    LinuxPlatform& platform = context.platform;
    try {
        // A socket failure is rethrown as XDisplayError with the unusable code. keyboard_ must
        // exist before the members below, which keep references or pointers to it.
        keyboard_ = std::make_unique<Fcitx5Keyboard>();
    } catch (const std::system_error& error) {
        throw XDisplayError(XDisplayError::Code::unusable,
                            std::string("the fcitx5 module's socket: ") + error.what());
    }
    field_ = std::make_unique<Fcitx5FocusedField>(*keyboard_);
    // The lambdas keep a raw pointer to the keyboard, valid while keyboard_ lives. The second
    // check is true when otherModuleVersion() is not zero.
    trust_ = std::make_unique<Fcitx5AddonTrust>(
        desktop, [keyboard = keyboard_.get()] { return keyboard->isAddonConnected(); },
        [keyboard = keyboard_.get()] { return keyboard->otherModuleVersion() != 0; });
    // Without DISPLAY no XWayland is tried. A failed open is swallowed and leaves
    // xwaylandClipboard_ null, so pasteboard() falls back to Qt's clipboard.
    if (std::getenv("DISPLAY") != nullptr) {
        try {
            xwaylandClipboard_ = XWaylandClipboard::open();
        } catch (const XDisplayError&) {
        }
    }
    Log::print(xwaylandClipboard_ ? "📋 LinuxPlatform: the clipboard through XWayland"
                                  : "📋 LinuxPlatform: no XWayland: copies reach the clipboard only while a "
                                    "Quillmarker window has the focus");
    // No accessibility is passed, so the workspace has no source for the application in front.
    workspace_ = std::make_unique<WaylandWorkspace>(platform.loop, platform.documents,
                                                    DesktopContext::ownApplication(), nullptr);
    // There is no way here to turn on accessibility and no input-source trust; the privacy
    // settings list the addon trust's missing steps instead.
    privacySettings_ = std::make_unique<LinuxPrivacySettings>(
        platform.loop, platform.alerts, platform.documents, *platform.eventStores,
        LinuxPrivacySettings::TurnOnAccessibility{}, nullptr,
        [trust = trust_.get()] { return trust->missingSteps(); });
    Log::print(
        "⌨️ LinuxPlatform: keys through Quillmarker's module in fcitx5, which connects to " +
        keyboard_->socketPath().string() +
        (Fcitx5AddonTrust::addonInstalled() ? "" : " (the module is not installed where fcitx5 looks)"));
}

Fcitx5DesktopSession::~Fcitx5DesktopSession() = default;

Pasteboard& Fcitx5DesktopSession::pasteboard()
{
    if (xwaylandClipboard_) {
        return *xwaylandClipboard_;
    }
    return context_.platform.pasteboard;
}

const Mouse& Fcitx5DesktopSession::mouse()
{
    return context_.platform.mouse;
}

std::function<void(std::optional<IBusCaretPopup>)> Fcitx5DesktopSession::caretPopup(bool forCapture)
{
    // Each call joins popupOwners_ once, so every face made through it carries its own owner token
    // in the lambda.
    return [this, forCapture, owner = popupOwners_.join()](std::optional<IBusCaretPopup> popup) {
        // One popup at the caret: while a capture is open it is the capture's.
        if (!forCapture && program_.isCaptureOpen && program_.isCaptureOpen()) {
            return;
        }
        // Only the capture's popup switches the module's capture keys: on while its popup shows,
        // off when it hides.
        if (forCapture) {
            keyboard_->setCaptureKeys(popup.has_value(), context_.platform.loop);
        }
        if (popup) {
            popupOwners_.drawn(owner);
            keyboard_->showPopup(*popup);
        } else if (forCapture || popupOwners_.hides(owner)) {
            popupOwners_.hidden();
            keyboard_->hidePopup();
        }
    };
}

std::unique_ptr<HUDWindow> Fcitx5DesktopSession::makeHUDWindow()
{
    // The HUD draws through a non-capture popup, so nothing it sends is drawn while a capture is
    // open.
    return std::make_unique<IBusHUDWindow>(context_.platform.loop, caretPopup(false));
}

std::shared_ptr<CaptureOverlayPanel>
Fcitx5DesktopSession::makeCaptureOverlayPanel(CaptureRouterController& router)
{
    LinuxPlatform& platform = context_.platform;
    // The module serves as both key source and poster. The two setters let the panel register the
    // observers called when the field is left and when the caret moves.
    return std::make_shared<IBusCaptureOverlayPanel>(
        platform.loop, router, platform.notificationCenter, platform.defaults, *keyboard_, *keyboard_,
        caretPopup(true),
        [keyboard = keyboard_.get()](std::function<void()> fieldLeft) {
            keyboard->setFieldLeftObserver(std::move(fieldLeft));
        },
        [keyboard = keyboard_.get()](std::function<void()> caretMoved) {
            keyboard->setCaretMovedObserver(std::move(caretMoved));
        });
}

std::shared_ptr<OverlayPanel> Fcitx5DesktopSession::makeSuggestionPanel(AppComposition& app)
{
    // keyboard_ is passed as both the key tap factory and the event poster.
    return makeCaretSuggestionPanel(context_.platform, app, *keyboard_, *keyboard_, caretPopup(false));
}

void Fcitx5DesktopSession::attach(Program program)
{
    // Stored first because the popup lambdas read program_.isCaptureOpen.
    program_ = std::move(program);
    keyboard_->setNewFieldObserver(program_.newFieldFocused);
    // Armed only when Qt is on an X server; otherwise displayLoss_ stays null.
    displayLoss_ = context_.watchDisplay(program_.keepOnDisplayLoss);
    // A running fcitx5 tries its module's connection again every quarter
    // second: the program started again (after a crash, at login) finds it
    // connected before it asks whether it may listen, rather than asking
    // the person.
    if (Fcitx5AddonTrust::fcitx5Running() && !keyboard_->waitUntilConnected(std::chrono::seconds(2))) {
        Log::print("⌨️ LinuxPlatform: fcitx5 runs, but Quillmarker's module in it did not connect");
    }
}

void Fcitx5DesktopSession::detach()
{
    // The new-field observer is cleared before the module is synced, and the display watch is
    // dropped last.
    keyboard_->setNewFieldObserver({});
    keyboard_->sync();
    displayLoss_.reset();
}

}  // namespace qm
