#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard/KeyEvent.h"
#include "platform/linux/ibus/IBusCaretPopup.h"
#include "platform/linux/ibus/IBusCaretRectangle.h"
#include "platform/linux/ibus/IBusContentPurpose.h"
#include "platform/linux/ibus/IBusEngineSession.h"
#include "platform/linux/ibus/IBusMenuProperty.h"
#include "platform/linux/ibus/IBusSurroundingText.h"

namespace qm {

// The keyboard on GNOME Wayland: an IBus engine inside this process, on a
// thread of its own with a GLib main context of its own (Qt's main thread
// owns the default one). The desktop makes it the input source; the daemon
// then hands it every key typed into a text field, and it hands each one, as
// a KeyEvent, to the key handler on this thread at once. The handler answers
// from memory: true swallows the key. While the key waits for that answer a
// Shift release may go ahead of it, so nothing on this path waits for another
// thread, a lock or the daemon.
//
// The component (its bus name and engines, one per keyboard layout) must be
// one the daemon read at its start (an XML in /usr/share/ibus/component or in
// IBUS_COMPONENT_PATH): the engine claims the component's bus name, and the
// daemon asks it for an engine of any of the component's names ("quillmarker-us",
// "quillmarker-fr" …) when that source is chosen.
//
// Everything below the constructor, apart from post(), isEngineThread(),
// isSecretFieldFocused() and waitUntilRegistered(), runs on the engine's thread: inside the key handler,
// or in a task given to post(). It applies to the field that has the focus
// and does nothing when none has. In a password or PIN field the handler is
// not asked and nothing of the field is kept.
class IBusKeyboardEngine {
public:
    using KeyHandler = std::function<bool(const KeyEvent&)>;
    using Removal = IBusEngineSession::Removal;

    // The component's bus name, as the installed XML declares it.
    static constexpr std::string_view componentName = "com.quillmarker.app.Keyboard";

    // Starts the thread and connects to the daemon (now, or when it starts).
    // `keyAnswered` is called on this thread once the daemon was sent the
    // answer to a key the handler was asked about, before the daemon's next
    // call is taken.
    explicit IBusKeyboardEngine(KeyHandler handler, std::string component = std::string(componentName),
                                std::function<void()> keyAnswered = {});
    // Gives the bus name up and stops the thread.
    ~IBusKeyboardEngine();
    // Runs what is queued, then stops the thread and gives the bus name up;
    // once is enough. An owner whose queued tasks reach the engine through
    // its own pointer stops it before letting go of that pointer.
    void stop();
    IBusKeyboardEngine(const IBusKeyboardEngine&) = delete;
    IBusKeyboardEngine& operator=(const IBusKeyboardEngine&) = delete;

    // Any thread: true once the engine owns the component's bus name (the
    // daemon then uses it), within `wait`.
    bool waitUntilRegistered(std::chrono::milliseconds wait) const;

    // Any thread: asks the daemon to type with `engineName` (one of the
    // component's) from now on, in the field that has the focus and the next
    // ones. The desktop chooses the engine whenever its input source changes;
    // this is for a desktop that lost the engine with a process before this
    // one and chose none since.
    void useAsGlobalEngine(std::string engineName);
    // Any thread: from now on, whenever the daemon's global engine changes
    // (and once now), `wanted` is asked on this thread, given it, which
    // engine to type with instead (nothing: it is fine, or the person chose
    // it); the daemon is then asked for that one again, as the desktop would,
    // if it is still another 2 s later: a shell that sets its own engine
    // late, over ours, would otherwise leave the keys away from this engine.
    // A few asks in a row at most, then a log line says it keeps failing.
    // Nothing is asked while the field the engine had last is a password or
    // PIN: beside a layout the shell types those with an engine of its own.
    void keepGlobalEngine(std::function<std::optional<std::string>(const std::string& global)> wanted);
    // Any thread: the daemon's global engine as last heard since
    // keepGlobalEngine(), whether it was looked at after it stayed (nothing
    // is left to do about it), and the engine last asked for in its place.
    struct GlobalEngine {
        std::string name;
        bool settled = false;
        std::optional<std::string> askedFor;
    };
    std::optional<GlobalEngine> globalEngine() const;
    // Any thread: true once the daemon's global engine is `name`, within `wait`.
    bool awaitGlobalEngine(const std::string& name, std::chrono::milliseconds wait) const;

    // Any thread: runs `task` on the engine's thread after what is queued.
    void post(std::function<void()> task);
    // Any thread: runs `task` on the engine's thread once `delay` has passed.
    void postAfter(std::chrono::milliseconds delay, std::function<void()> task);
    bool isEngineThread() const;
    // Any thread, from memory: whether the field with the focus is a password or PIN.
    bool isSecretFieldFocused() const;
    // Any thread, from memory: whether the daemon gave one of the engine's
    // sessions a field (its focus came, by a focus-in or a key).
    bool isFieldFocused() const;

    // Whether a field has the focus (the engine's keys go to one).
    bool hasFocusedField() const;
    // Called on this thread whenever the focused field's client tells of a
    // change of the field (`focusLeft` false; `lengthChange`: by how many code
    // points its text grew, where it tells its text), and when the focus
    // leaves a field (true).
    using FieldObserver = std::function<void(bool focusLeft, std::optional<long> lengthChange)>;
    void setFieldObserver(FieldObserver observer);
    // Called on this thread when the focus comes to a field, before the
    // field tells its text.
    void setFieldEnteredObserver(std::function<void()> observer);
    // Called on this thread when the focused field's caret moved where
    // neither the keys passed nor the engine's edits put it (IBusEngineSession's
    // caretMovedAlone(), reset()).
    void setCaretMovedObserver(std::function<void()> observer);

    // The menu the desktop's input source indicator shows while this engine
    // is the input source, given to each engine object as it takes the focus
    // and to the focused one now; `chosen` is called on this thread with the
    // key of the row the person chose.
    void setMenu(std::vector<IBusMenuProperty> rows, std::function<void(const std::string& key)> chosen);
    // Any thread: how many times the menu's rows went to the daemon, and how
    // many row choices came back (counted as they arrive, in the daemon's
    // order with the focus changes, before `chosen` is called).
    struct MenuTraffic {
        std::size_t given = 0;
        std::size_t chosen = 0;
    };
    MenuTraffic menuTraffic() const;

    // The focused field's text and caret (UTF-16 units); nothing in fields
    // that give none (terminals, clients without surrounding text) and in
    // secret ones. It is the client's last report, which may not yet hold
    // the last keys passed: typedText() does.
    std::optional<IBusSurroundingText> surroundingText() const;
    // What the keys passed to the field typed, just before the caret, since
    // the caret last moved in a way the keys do not tell.
    std::u16string_view typedText() const;
    IBusContentPurpose contentPurpose() const;
    // IBusEngineSession's: whether the field has yet to show a key the
    // person typed, and giving up on it.
    bool typingUnshown() const;
    bool typingMayStayUnshown() const;
    std::optional<std::chrono::steady_clock::time_point> typingUnshownSince() const;
    // IBusEngineSession::textAwaited(), IBusEngineSession::takePressPassedBy().
    bool fieldTextAwaited() const;
    bool takePressPassedBy();
    void stopAwaitingTyping();
    std::optional<IBusCaretRectangle> caretRectangle() const;

    // Takes `text` out from just before the caret: deleted where the field
    // gives its text, by BackSpaces from typedText() where it does not.
    Removal deleteBeforeCaret(std::u16string_view text);
    // IBusEngineSession's: the engine's copy of the field follows the edits
    // about to be sent, and they are sent.
    void insertAtCaret(std::u16string_view text);
    void sendEdit(std::size_t codePoints, std::u16string_view text);
    // Both answer whether what they sent surely changes the field (IBusEngineSession's).
    bool forwardBackSpaces(std::size_t count);
    // A key for the client to handle as typed (IBus keyval, evdev code, state).
    bool forwardKey(std::uint32_t keyval, std::uint32_t keycode, std::uint32_t state);
    // Text the program puts at the caret; the popup follows the caret past
    // it where the client tells its caret late or not at all.
    void commitText(std::u16string_view text);
    // The desktop draws the popup just below the caret.
    void showPopup(const IBusCaretPopup& popup);
    void hidePopup();
    // The popup's line where a person sees it whatever has the focus: at the
    // focused field's caret when it has one below the desktop's top bar
    // (`topBarHeight` high), else just below `elsewhere` (the screen's
    // coordinates, top-left origin), told to the desktop's panel directly.
    // hidePopup() hides it.
    void showPopupVisibly(const IBusCaretPopup& popup, const IBusCaretRectangle& elsewhere, int topBarHeight);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qm
