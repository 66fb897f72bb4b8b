#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/keyboard/EventTapFactory.h"
#include "platform/keyboard/SecureInput.h"
#include "platform/keyboard/SyntheticEventPoster.h"
#include "platform/linux/ibus/IBusCaretPopup.h"
#include "platform/linux/ibus/IBusKeyboardEngine.h"
#include "platform/linux/ibus/IBusPostedOrder.h"

namespace qm {

// The keyboard of a GNOME Wayland session: the IBus engine inside this process
// (IBusKeyboardEngine) behind the keyboard seam.
//
// - Taps: the engine is asked for every key typed into a text field before
//   the field sees it, and asks the taps, in placement order, synchronously on
//   its thread. A tap that is not listen-only and answers nothing swallows
//   the key: the taps after it do not see it. A tap's replacement goes on to
//   the taps after it but never to the field (the field gets the key as
//   typed or nothing). A release goes to the taps that asked for releases,
//   and the field gets it when it got its press. Nothing is held back ahead
//   of time, so swallowNext is not needed, and no tap is ever switched off.
// - performAfterEvent: the blocks given while a key's callbacks run, run on
//   the engine's thread once the key's answer has gone back, and before the
//   next key reaches the taps.
// - Synthetic events go out on the engine's thread, never through the taps,
//   and reach the field in the order posted (IBusPostedOrder): a Delete as a
//   BackSpace the client handles, a key
//   that carries text (and no shortcut modifier) as that text committed, the
//   named keys as keys forwarded to the client; any other key is dropped
//   (logged once). Nothing goes before the client has shown the keys the
//   person typed last (their text, at its caret), which went by another
//   road, nor before the field just focused told its text, where it gives
//   one (what the keys surely change depends on it). What waits for the client to tell of
//   a change it surely makes (an edit, a BackSpace or a leftward key with
//   characters before the caret, the person's characters) waits for it,
//   however long: the desktop hands
//   keys to its clients only with a frame, which may be seconds away on a
//   loaded machine, and a gate opened while a key still waits lets the text
//   behind it overtake it. Only while a key that may change nothing (never
//   told of) is awaited does the gate open once the field has stayed quiet
//   for `quietField`.
// - Secure input is on while the focused field is a password or a PIN: the
//   engine then passes its keys without asking the taps.
//
// Nothing on the key path waits for another thread, a lock held elsewhere or
// the daemon: a Shift release may overtake a key that waits.
class IBusKeyboard final : public EventTapFactory, public SyntheticEventPoster, public SecureInput {
public:
    static constexpr std::chrono::milliseconds quietField{2000};

    explicit IBusKeyboard(std::string component = std::string(IBusKeyboardEngine::componentName));
    ~IBusKeyboard() override;
    IBusKeyboard(const IBusKeyboard&) = delete;
    IBusKeyboard& operator=(const IBusKeyboard&) = delete;

    std::shared_ptr<EventTap> createTap(EventTap::Placement placement, EventTap::Options options,
                                        EventMask eventsOfInterest, EventTap::Callback callback) override;
    void performAfterEvent(std::function<void()> block) override;
    void post(KeyEvent event) override;
    bool isSecureEventInputEnabled() const override;

    // The popup just below the caret (the capture line and its rows), from
    // any thread; shown and hidden in the order asked, on the engine's thread.
    void showPopup(IBusCaretPopup popup);
    void hidePopup();
    // IBusKeyboardEngine::showPopupVisibly's, from any thread.
    void showPopupVisibly(IBusCaretPopup popup, IBusCaretRectangle elsewhere, int topBarHeight);

    // Any thread: `observer` runs on the engine's thread whenever the focus
    // leaves the field the keys went to (its window closed or lost the
    // keyboard), replacing any given before.
    void setFieldLeftObserver(std::function<void()> observer);
    // Any thread: `observer` runs on the engine's thread whenever the caret
    // of the field the keys go to moves where no key or edit put it (a
    // click), replacing any given before.
    void setCaretMovedObserver(std::function<void()> observer);
    // Any thread: `observer` runs on the engine's thread, before the next key,
    // whenever the keys stop going on where the last ones went: with nothing
    // when the focus leaves a field or comes to one, and with the text before
    // its caret when the field just focused tells its text (again with each
    // report while the first keys typed there came before its text, until a
    // change it reports shows them). A password, a PIN or a terminal tells none.
    // Replaces any given before; `{}` and then sync() stops the calls.
    using NewFieldObserver = std::function<void(std::u16string_view textBeforeCaret)>;
    void setNewFieldObserver(NewFieldObserver observer);
    // Any thread: `paused` runs on the engine's thread once the keys the
    // engine is asked for have stopped for `after`: once a pause, the next
    // press starts the next. A press only stamps its time; one timer a
    // pause wakes the thread. Replaces any given before; `{}` and then
    // sync() stops the calls.
    void setTypingPauseListener(std::chrono::milliseconds after, std::function<void()> paused);

    // Any thread: true once every task posted before (events, popups) has run
    // on the engine's thread; false after `timeout`.
    bool sync(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The engine; its calls are the engine thread's (IBusKeyboardEngine::post).
    IBusKeyboardEngine& engine() { return *engine_; }
    const IBusKeyboardEngine& engine() const { return *engine_; }

private:
    struct Taps;
    void send(const KeyEvent& event);
    // Engine thread: the field told of a change, or the focus left it.
    void fieldChanged(bool focusLeft, std::optional<long> lengthChange);
    // Engine thread: the focus came to a field; then, when it tells its text
    // (`changeReported`: a change of it, not its first report), the text
    // before its caret is told on, until it is known to hold the keys typed there.
    void fieldEntered();
    void tellFieldText(bool changeReported);
    // Engine thread: opens the order's gate if the field stays as it is for
    // quietField, once what the client told meanwhile has been heard.
    void awaitQuietField();

    std::shared_ptr<Taps> taps_;
    // Engine thread only.
    IBusPostedOrder order_;
    std::uint64_t fieldGeneration_ = 0;
    std::function<void()> fieldLeft_;
    NewFieldObserver newField_;
    // The field focused last has not yet told a text known to hold all
    // that was typed before the caret.
    bool fieldTextAwaited_ = false;
    // The field focused last has told nothing yet: its first report is what
    // it held when the focus came, not the change of a key or an edit sent.
    bool fieldFirstReportAwaited_ = false;
    // Nothing posted goes to the field focused last before it told its text
    // (its first report where it gives none), unless it stays quiet.
    bool postedHeldForField_ = false;
    std::unique_ptr<IBusKeyboardEngine> engine_;
};

}  // namespace qm
