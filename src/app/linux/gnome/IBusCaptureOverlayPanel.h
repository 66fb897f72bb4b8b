#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/CaptureOverlayPanel.h"
#include "capture/CaptureTextFieldCommands.h"
#include "capture/EventTapCallGate.h"
#include "platform/keyboard/EventTap.h"
#include "platform/keyboard/SyntheticEventPoster.h"
#include "platform/linux/ibus/IBusCaretPopup.h"
#include "platform/runtime/AliveToken.h"

namespace qm {

class CaptureRouterController;
class EventTapFactory;
class MainLoop;
class NotificationCenter;
class UserDefaults;

// The capture overlay on GNOME Wayland, where no window of this program can
// sit at another application's caret and the host field keeps the keyboard:
// the capture is drawn as the input method's popup just below the caret
// (CaptureOverlayPopupText), and the keys typed into the field are taken on
// their way there by a tap placed after the event tap's own.
//
// Keys. While capture mode is open the tap swallows every key-down and
// key-up that the taps before it let through (the event tap keeps those of
// the first moments in the capture's backlog itself) and hands the key-downs,
// in order, to the main loop, where they edit the capture as the overlay's
// message field does: typed text is added at the end, Delete takes the last
// character off (a code point, both halves of a surrogate pair, as the field
// does), Return, Esc, Tab, Shift-Tab and the arrows are the field's commands
// (CaptureTextFieldCommands: commit, cancel, the picker), Shift-Return and a
// Tab the commands leave alone add a line break and a tab. Keys with Control
// or Super (Command and Control here) type nothing: the popup has no
// clipboard, undo, selection or caret to move, so the field's copy, paste,
// cut, select all, undo and redo are not there. While the target's folder
// setting is empty the overlay shows its error instead of the message field,
// and Esc, which cancels, is the only key that does anything. This program's own synthetic
// keys always pass. Keys typed after a Return or Esc that ends the capture,
// before the main loop has ended it, go with the capture, as they would into
// the overlay's field.
//
// The tap goes by the capture-mode flag the event tap reads, raised before
// show() and lowered before hide(), so that no key can reach the field
// between the end of the event tap's opening wait and show(), however late
// show() comes. The callback reads that flag and posts; it waits for nothing.
// Outside capture mode it passes every key after one atomic read.
//
// A capture, or one opening, ends when the field it was typed in loses the
// keyboard: the keys then go where the person types (those already taken go
// there too, in order). A field left before its trigger was typed (the
// window before, or the new window's own focus settling) ends none, however
// late the main loop hears of it. An open capture also ends when the person
// moves the field's caret (a click in it): the person left it there, so its
// line is kept in the recovery log, and the HUD says so.
//
// Drawing. show() and every change of the capture state draw the popup;
// present() draws the command word's header alone while the trigger is
// still being removed, taking no keys; hide() hides it. The caret rectangles
// are not used: the desktop places its popup itself.
//
// Main thread, apart from the tap's callback. The router owns the panel; the
// panel must go before the keyboard its tap is on.
class IBusCaptureOverlayPanel final : public CaptureOverlayPanel {
public:
    // What to draw at the caret; nothing hides the popup. Main thread.
    using PopupSink = std::function<void(std::optional<IBusCaretPopup>)>;
    // Given, once, what to run whenever the field the keys go to loses the
    // keyboard (its window closed, or another has it), on the thread the
    // keys reach the tap on, in order with them.
    using FieldWatch = std::function<void(std::function<void()> fieldLeft)>;
    // Given, once, what to run (on any thread) whenever the person moves the
    // caret of the field the keys go to.
    using CaretWatch = std::function<void(std::function<void()> caretMoved)>;

    // Every reference must outlive the panel. `defaults` holds the folder
    // settings the overlay's configuration error reads.
    IBusCaptureOverlayPanel(MainLoop& mainLoop, CaptureRouterController& router,
                            NotificationCenter& notificationCenter, const UserDefaults& defaults,
                            EventTapFactory& keyboard, SyntheticEventPoster& poster, PopupSink popup,
                            const FieldWatch& watchField = {}, const CaretWatch& watchCaret = {});
    ~IBusCaptureOverlayPanel() override;
    IBusCaptureOverlayPanel(const IBusCaptureOverlayPanel&) = delete;
    IBusCaptureOverlayPanel& operator=(const IBusCaptureOverlayPanel&) = delete;

    void update(const std::string& targetName) override;
    void show(const Rect& caret) override;
    void present(const Rect& caret, const std::string& targetName) override;
    void hide() override;

private:
    enum class Showing { hidden, header, capture };

    // The tap's thread.
    std::optional<KeyEvent> tapKey(const KeyEvent& event);
    // Main thread.
    void handleKey(const KeyEvent& event);
    void fieldLeft();
    void caretMoved();
    void handleCaptureKey(const KeyEvent& event);
    void edit(std::string text);
    void draw();
    void send(std::optional<IBusCaretPopup> popup);

    MainLoop& mainLoop_;
    CaptureRouterController& router_;
    NotificationCenter& notificationCenter_;
    const UserDefaults& defaults_;
    EventTapFactory& keyboard_;
    SyntheticEventPoster& poster_;
    PopupSink popup_;
    CaptureTextFieldCommands commands_;

    std::string targetName_;
    Showing showing_ = Showing::hidden;
    // What the sink was last given (nothing: hidden).
    std::optional<IBusCaretPopup> shownPopup_;
    std::uint64_t stateObserver_ = 0;
    AliveToken alive_;
    std::shared_ptr<EventTapCallGate> gate_ = std::make_shared<EventTapCallGate>();
    // Keys the tap took for the capture that the main thread has not handled
    // yet: the keys after them wait with them, whether the capture is still
    // open or the key before them (Escape, Return) ended it.
    std::atomic<std::size_t> keysOnTheirWay_ = 0;
    std::shared_ptr<EventTap> tap_;
};

}  // namespace qm
