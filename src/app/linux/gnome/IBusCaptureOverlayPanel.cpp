#include "app/linux/gnome/IBusCaptureOverlayPanel.h"

#include <stdexcept>
#include <utility>

#include "base/Log.h"
#include "base/Text.h"
#include "capture/CaptureNotifications.h"
#include "capture/CaptureOverlayPopupText.h"
#include "capture/CaptureOverlayViewModel.h"
#include "capture/CaptureRouterController.h"
#include "platform/keyboard/EventTapFactory.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/KeyEventFlags.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runtime/MainLoop.h"
#include "shell/ShellNotifications.h"

namespace qm {

namespace {

using Command = CaptureTextFieldCommands::Command;

bool samePopup(const std::optional<IBusCaretPopup>& a, const std::optional<IBusCaretPopup>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return a->line == b->line && a->rows == b->rows && a->selectedRow == b->selectedRow;
}

IBusCaretPopup caretPopup(const CaptureOverlayPopupText& text)
{
    IBusCaretPopup popup;
    popup.line = text::toUtf16(text.line);
    for (const std::string& row : text.rows) {
        popup.rows.push_back(text::toUtf16(row));
    }
    popup.selectedRow = text.selectedRow;
    return popup;
}

// The message without its last code point.
std::string withoutLastCharacter(const std::string& message)
{
    std::u16string units = text::toUtf16(message);
    const bool pair = units.size() >= 2 && units.back() >= 0xDC00 && units.back() < 0xE000 &&
                      units[units.size() - 2] >= 0xD800 && units[units.size() - 2] < 0xDC00;
    units.resize(units.size() - (pair ? 2 : 1));
    return text::toUtf8(units);
}

}  // namespace

IBusCaptureOverlayPanel::IBusCaptureOverlayPanel(MainLoop& mainLoop, CaptureRouterController& router,
                                                 NotificationCenter& notificationCenter,
                                                 const UserDefaults& defaults, EventTapFactory& keyboard,
                                                 SyntheticEventPoster& poster, PopupSink popup,
                                                 const FieldWatch& watchField, const CaretWatch& watchCaret)
    : mainLoop_(mainLoop), router_(router), notificationCenter_(notificationCenter), defaults_(defaults),
      keyboard_(keyboard), poster_(poster), popup_(std::move(popup)),
      commands_(
          router, notificationCenter, [&router] { router.commit().commitCapture(); },
          [&router] { router.captureMode().cancel(); })
{
    stateObserver_ = router_.captureMode().addObserver(alive_.guard([this] {
        if (showing_ == Showing::capture) {
            draw();
        }
    }));
    // The gate lives as long as the callback: a call already on its way when
    // the tap goes finds it closed.
    tap_ = keyboard_.createTap(EventTap::Placement::tailAppend, EventTap::Options::defaultTap,
                               eventMaskBit(KeyEventType::keyDown) | eventMaskBit(KeyEventType::keyUp),
                               [this, gate = gate_](const KeyEvent& event) -> std::optional<KeyEvent> {
                                   const EventTapCallGate::Pass pass(*gate);
                                   if (!pass) {
                                       return event;
                                   }
                                   return tapKey(event);
                               });
    if (watchField) {
        // Told in order with the keys: a field left while no capture was
        // opening or open is none of a capture's, and the main loop, which
        // may be seconds behind under load, must not take it for the field
        // of a trigger typed after it in the next one.
        watchField([&mainLoop = mainLoop_, &transition = router_.triggerTransition(), gate = gate_,
                    handle = alive_.guard([this] { fieldLeft(); })] {
            const EventTapCallGate::Pass pass(*gate);
            if (pass && transition.isCapturePipelineBusyThreadSafe()) {
                mainLoop.post(handle);
            }
        });
    }
    if (watchCaret) {
        watchCaret([&mainLoop = mainLoop_, gate = gate_, handle = alive_.guard([this] { caretMoved(); })] {
            const EventTapCallGate::Pass pass(*gate);
            if (pass) {
                mainLoop.post(handle);
            }
        });
    }
}

IBusCaptureOverlayPanel::~IBusCaptureOverlayPanel()
{
    if (tap_) {
        tap_->invalidate();
    }
    gate_->close();
    router_.captureMode().removeObserver(stateObserver_);
}

std::optional<KeyEvent> IBusCaptureOverlayPanel::tapKey(const KeyEvent& event)
{
    if (event.isOurs() || (keysOnTheirWay_.load(std::memory_order_acquire) == 0 &&
                           !router_.triggerTransition().isCaptureModeActiveThreadSafe())) [[likely]] {
        return event;
    }
    if (event.type() == KeyEventType::keyDown) {
        keysOnTheirWay_.fetch_add(1, std::memory_order_acq_rel);
        // The key is answered first; the main loop is woken afterwards.
        keyboard_.performAfterEvent([&mainLoop = mainLoop_, event,
                                     handle = alive_.guard([this](const KeyEvent& key) { handleKey(key); })] {
            mainLoop.post([event, handle]() mutable { handle(event); });
        });
    }
    return std::nullopt;
}

void IBusCaptureOverlayPanel::handleKey(const KeyEvent& event)
{
    // A capture whose line went off keeps no target while it is sent.
    if (router_.captureMode().isCaptureModeActive() && router_.captureMode().currentTarget()) {
        handleCaptureKey(event);
    } else {
        // A key typed after the one that ended the capture (Escape, Return),
        // before that one was handled here: it was the field's, and goes
        // there now, ahead of any key typed after it.
        poster_.post(event);
        KeyEvent release = event;
        release.setType(KeyEventType::keyUp);
        poster_.post(release);
    }
    keysOnTheirWay_.fetch_sub(1, std::memory_order_acq_rel);
}

void IBusCaptureOverlayPanel::fieldLeft()
{
    if (router_.captureMode().isCaptureModeActive() ||
        router_.triggerTransition().isCaptureTransitionThreadSafe()) {
        Log::log("↪️ IBusCaptureOverlayPanel: The field lost the keyboard — capture ended");
        router_.captureMode().cancel();
    }
}

void IBusCaptureOverlayPanel::caretMoved()
{
    // While the trigger is taken out the caret moves by the engine's own
    // edits; what moves it then is the transition's to sort out.
    if (!router_.captureMode().isCaptureModeActive()) {
        return;
    }
    Log::log("↪️ IBusCaptureOverlayPanel: The caret moved in the field — capture ended");
    // The person left the capture without saying to drop its line.
    const bool kept = router_.commit().keepOpenCapture(
        std::runtime_error("The caret was moved in the field before the capture was sent."));
    router_.captureMode().cancel();
    if (kept) {
        notificationCenter_.post(
            ShellNotifications::showHUDMessage, nullptr,
            UserInfo{{"message", std::string("Capture ended — line saved to recovery log")},
                     {"systemImage", std::string("tray.full.fill")}});
    }
}

void IBusCaptureOverlayPanel::handleCaptureKey(const KeyEvent& event)
{
    const bool shift = (event.flags() & KeyEventFlags::shift) != 0;
    if (CaptureOverlayViewModel::configErrorMessageFor(targetName_, defaults_)) {
        // The overlay shows the error in place of its message field: only Esc does anything.
        if (event.keyCode() == KeyCode::escape) {
            router_.captureMode().cancel();
        } else {
            draw();
        }
        return;
    }
    switch (event.keyCode()) {
    case KeyCode::returnKey:
    case KeyCode::keypadEnter:
        if (!commands_.perform(Command::insertNewline, shift)) {
            edit(router_.captureMode().messageInput() + "\n");
        }
        return;
    case KeyCode::escape:
        commands_.perform(Command::cancelOperation, shift);
        return;
    case KeyCode::tab:
        if (shift) {
            commands_.perform(Command::insertBacktab, shift);
        } else if (!commands_.perform(Command::insertTab, shift)) {
            edit(router_.captureMode().messageInput() + "\t");
        }
        return;
    case KeyCode::upArrow:
        commands_.perform(Command::moveUp, shift);
        return;
    case KeyCode::downArrow:
        commands_.perform(Command::moveDown, shift);
        return;
    case KeyCode::deleteKey:
        if (!router_.captureMode().messageInput().empty()) {
            edit(withoutLastCharacter(router_.captureMode().messageInput()));
        }
        return;
    default:
        break;
    }
    if ((event.flags() & (KeyEventFlags::command | KeyEventFlags::control)) != 0 || !event.typesText()) {
        return;
    }
    edit(router_.captureMode().messageInput() + event.text());
}

void IBusCaptureOverlayPanel::edit(std::string text)
{
    router_.captureMode().setMessageInput(text);
    router_.captureMode().handleMessageInputChange(text);
    notificationCenter_.post(CaptureNotifications::updateCapturePanelSize);
}

void IBusCaptureOverlayPanel::update(const std::string& targetName)
{
    targetName_ = targetName;
    draw();
}

void IBusCaptureOverlayPanel::show(const Rect&)
{
    showing_ = Showing::capture;
    draw();
}

void IBusCaptureOverlayPanel::present(const Rect&, const std::string& targetName)
{
    targetName_ = targetName;
    showing_ = Showing::header;
    draw();
}

void IBusCaptureOverlayPanel::hide()
{
    showing_ = Showing::hidden;
    send(std::nullopt);
}

void IBusCaptureOverlayPanel::draw()
{
    if (showing_ == Showing::hidden) {
        return;
    }
    // Before its capture opens only the command word's header and hints show.
    const CaptureOverlayState state =
        showing_ == Showing::capture ? router_.captureMode().captureState() : CaptureOverlayState{};
    const CaptureOverlayViewModel model = CaptureOverlayViewModel::make(targetName_, state, defaults_);
    send(caretPopup(CaptureOverlayPopupText::make(targetName_, model)));
}

void IBusCaptureOverlayPanel::send(std::optional<IBusCaretPopup> popup)
{
    if (samePopup(popup, shownPopup_)) {
        return;
    }
    shownPopup_ = popup;
    if (popup_) {
        popup_(std::move(popup));
    }
}

}  // namespace qm
