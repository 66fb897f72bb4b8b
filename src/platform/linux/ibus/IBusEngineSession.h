#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/keyboard/KeyEvent.h"
#include "platform/linux/ibus/IBusCaretPopup.h"
#include "platform/linux/ibus/IBusCaretRectangle.h"
#include "platform/linux/ibus/IBusContentPurpose.h"
#include "platform/linux/ibus/IBusSurroundingText.h"
#include "platform/linux/ibus/IBusSurroundingTextDecoder.h"
#include "platform/linux/ibus/IBusTypedRecord.h"

typedef struct _IBusEngine IBusEngine;
typedef struct _GSource GSource;

namespace qm {

// The engine's side of one input context (GNOME Shell's one for all its
// Wayland clients, or one Qt application's): what the client told it (text,
// caret, purpose) and what it does to the client. Everything runs on the
// engine's thread; nothing here waits for the client.
class IBusEngineSession {
public:
    using KeyHandler = std::function<bool(const KeyEvent&)>;

    // How long the popup waits for the client to tell where its caret went
    // once text before it was taken out.
    static constexpr std::chrono::milliseconds caretAfterRemoval{150};

    // How a typed text was taken out of the field.
    enum class Removal { deleted, backspaced, notFound };

    IBusEngineSession(IBusEngine* engine, const KeyHandler& handler);
    ~IBusEngineSession();
    IBusEngineSession(const IBusEngineSession&) = delete;
    IBusEngineSession& operator=(const IBusEngineSession&) = delete;

    // The key's answer: true swallows it. Every key the handler lets
    // through but a modifier reaches the client from the engine, in the
    // order typed, behind everything the engine sent before it: a press
    // that types text without a shortcut modifier as that text committed
    // (the character the person typed: a key the client reads itself is
    // read with the modifiers of the moment it arrives, when a quick hand
    // may have let Shift go), any other as the key forwarded (the keys of a
    // sequence the client composes, after a dead key or Compose, too). A
    // modifier passes. A release goes the way its press went, whatever the
    // handler says of it, but that of a press committed as text passes: the
    // client never saw that press, and the desktop hands a passed release on
    // in order as it does a forwarded one, with one message less each way.
    bool processKey(std::uint32_t keyval, std::uint32_t keycode, std::uint32_t state);

    // Both say whether the client told of a change of its field: its text or
    // caret, or where it gives no text, its caret rectangle.
    bool setSurroundingText(std::string_view utf8, std::uint32_t cursor, std::uint32_t anchor);
    // Whether the client's last report moved its caret (or selection) alone,
    // in the text it told before, with every edit the engine sent shown: a
    // click, or a key the engine passed that moves the caret.
    bool caretMovedAlone() const { return caretMovedAlone_; }
    bool setCaretRectangle(const IBusCaretRectangle& rectangle);
    void setContentPurpose(IBusContentPurpose purpose);
    // Focus moved or the client reset its state: nothing typed before is known.
    void forgetTyping();
    // The client reset its state: true when no edit the engine sent is
    // still on its way (a client may reset once it applied one), so that
    // the person did it, as a click does in some toolkits.
    bool reset();
    // Focus left the field: the popup goes with it, and what the field told.
    void focusOut();

    std::optional<IBusSurroundingText> surroundingText() const;
    // Whether the client gives its text (a terminal's too) and has not told
    // it since the focus came.
    bool textAwaited() const;
    // Whether a key was released here, since this was last asked, whose
    // press the engine never had: the field typed it itself (pressed as the
    // daemon was giving the field to this engine, just after the person
    // switched to it), and the field's text alone tells what it holds.
    bool takePressPassedBy();
    IBusContentPurpose contentPurpose() const { return purpose_; }
    std::optional<IBusCaretRectangle> caretRectangle() const { return caret_; }
    std::u16string_view typedText() const { return typed_.text(); }
    // By how many code points the client's last report made its text longer
    // (negative: shorter) than the one before; nothing after the first.
    std::optional<long> lastLengthChange() const { return lastLengthChange_; }
    // Whether the client has yet to show a key the person typed that the
    // engine passed on (as text or as the key): what the engine sends now
    // by another road (a deletion, a BackSpace) could reach the field first.
    bool typingUnshown() const { return typingShownAs_.has_value(); }
    // Whether the client may never show it: the last key typed nothing,
    // and may have changed nothing either.
    bool typingMayStayUnshown() const { return typingShownAs_ && typingShownAs_->empty(); }
    // When the engine passed the key the client has yet to show (nothing
    // while it has shown them all).
    std::optional<std::chrono::steady_clock::time_point> typingUnshownSince() const
    {
        return typingShownAs_ ? std::optional(keyPassedAt_) : std::nullopt;
    }
    // The client stayed quiet: the typing is taken as shown.
    void stopAwaitingTyping() { typingShownAs_.reset(); }

    // Takes `text` out from just before the caret: by a deletion where the
    // field gives its text, else by BackSpaces, when the keys typed it.
    Removal deleteBeforeCaret(std::u16string_view text);
    // `text` put at the caret in the engine's copy, for sendEdit().
    void insertAtCaret(std::u16string_view text);
    // Deletes `codePoints` before the caret, then commits `text`: the client
    // applies both at once, in that order.
    void sendEdit(std::size_t codePoints, std::u16string_view text);
    // Both answer whether what they send surely changes the field, so that
    // the client tells of it: a BackSpace with a character before the
    // caret, a key that takes such a caret left.
    bool forwardBackSpaces(std::size_t count);
    // A key the client handles as typed (IBus keyval, evdev code and state);
    // what the keys typed before it is no longer known to end at the caret.
    bool forwardKey(std::uint32_t keyval, std::uint32_t keycode, std::uint32_t state);
    void commitText(std::u16string_view text);
    // `text`, about to be committed, moves the caret right on its line: a
    // client that then tells the caret it had before (a text view a step
    // late) or none at all (Firefox) has it moved as for a removal, below.
    void caretMovingRight(std::u16string_view text);
    // The desktop draws the popup at the caret the client last told. After
    // text before the caret was taken out, where the client told its caret
    // since the last key it took and its typing showed how wide a character
    // is, that caret is moved back by the width of what went, for the
    // desktop and the engine, and the popup shows at once. A caret the
    // client tells after that which did not go left on its line is one from
    // before the removal (a client a step late, or a report on its way): it
    // is moved back the same, until the client's text showed the removal and
    // it told its caret since. Where the caret is not known the popup waits
    // for the client's word, up to caretAfterRemoval (a text view that
    // places its caret for the input method only now and then).
    void showPopup(const IBusCaretPopup& popup);
    void hidePopup();

private:
    struct Key {
        std::uint32_t keyval = 0;
        std::uint32_t keycode = 0;
        std::uint32_t state = 0;
    };
    // What became of a press, for its release.
    enum class Press : std::uint8_t { passed, swallowed, delivered, committed, releaseSent };

    bool secret() const { return isSecret(purpose_); }
    // A press the handler let through, as text (true) or as the key.
    bool deliver(const KeyEvent& event, const Key& key);
    void forwardRelease(const Key& key);
    // The release of a press committed as text goes on to the client by
    // the desktop's own road, as the engine answers that it did not take it.
    void releasePassed(std::uint32_t keycode);
    void deleteAroundCaret(long offset, std::size_t codePoints);
    // An edit is about to be sent: it joins the batch the client has yet to
    // apply, or starts one.
    void editSent();
    // The engine's copy of the text without [location, location + length), the caret at location.
    void removeFromCopy(std::size_t location, std::size_t length);
    // `characters` before the caret are on their way out of the field.
    void caretMovingBack(std::size_t characters);
    // The client did not tell where its caret went: the engine says it.
    void caretMovedBackUntold();
    // The last caret told, moved back by what went, for the desktop too.
    void moveCaretBack();
    // The caret after the removal is known: a held popup shows.
    void caretPlacedBack();
    // A key or text the engine sent moves the caret where the client says:
    // what it tells next is no caret from before the removal.
    void caretMovesOn();
    void stopCaretWait();
    void caretSettled();
    // The engine sent a key press to the client: `certain` when it surely
    // changes the field (a character; a BackSpace with text before the caret).
    void keySent(bool certain);
    // The client told a change of its field; `typingShown`: whether it shows
    // the characters typed since the last key whose change could not be
    // foreseen (nothing: the client tells no text, only its caret).
    void keyTold(std::optional<bool> typingShown);

    struct Report {
        std::string utf8;
        std::uint32_t cursor = 0;
        std::uint32_t anchor = 0;
        friend bool operator==(const Report&, const Report&) = default;
    };

    IBusEngine* engine_;
    const KeyHandler& handler_;
    IBusContentPurpose purpose_ = IBusContentPurpose::freeForm;
    IBusSurroundingTextDecoder decoder_;
    std::optional<IBusSurroundingText> surrounding_;
    std::optional<IBusCaretRectangle> caret_;
    // The client's last text as it told it, since the focus came.
    std::optional<Report> lastReport_;
    std::optional<long> lastLengthChange_;
    IBusTypedRecord typed_;
    // Presses by evdev code: the release of one not passed is not passed either.
    std::array<Press, 1024> presses_{};
    // The last key the engine delivered whose release it has not sent.
    std::optional<Key> held_;
    bool popupShown_ = false;
    // Shown once the caret settles after a removal.
    std::optional<IBusCaretPopup> heldPopup_;
    // What the desktop draws now.
    std::optional<IBusCaretPopup> drawnPopup_;
    // The caret the desktop was told as it drew the popup.
    std::optional<IBusCaretRectangle> drawnAt_;
    // How far the caret moves on the screen per character, as the client's
    // caret followed the typing: the steps right it told since its caret
    // came to the line or went left.
    std::optional<double> advance_;
    int lineStartX_ = 0;
    int stepsOnLine_ = 0;
    // The first caret told on the line with the text's caret (where it tells its text).
    std::optional<std::pair<int, std::size_t>> lineAnchor_;
    // Whether the client told its caret since the engine last passed a key.
    bool caretToldSinceKey_ = false;
    // After a removal, until the client tells its caret: how many
    // characters before the caret it last told went (negative: came, by an
    // insertion).
    std::optional<long> caretMovingBack_;
    // Whether the caret the client last told was where the removal began.
    bool movableBack_ = false;
    // The caret the client last told before the removal.
    std::optional<IBusCaretRectangle> caretBeforeRemoval_;
    // Since the removal: the client's text showed it; the caret was placed
    // where it went (so a popup shows at once).
    bool removalTold_ = false;
    bool placedBack_ = false;
    // Released by GLibRelease<GSource>; a shared_ptr keeps GLib out of this
    // header, which the desktop sessions include.
    std::shared_ptr<GSource> caretWait_;
    // Presses still passed as keys after one that opens a composition.
    int composingKeys_ = 0;
    // An edit sent since the last key the client got, which it may apply
    // only with the next batch.
    bool editsUnapplied_ = false;
    // An edit sent that the client has not yet shown in a report: its
    // caret may still move by it.
    bool ownEditsUnshown_ = false;
    bool caretMovedAlone_ = false;
    bool pressPassedBy_ = false;
    // A client takes text the moment it comes but queues its keys, so text
    // sent behind a key it has not handled yet would overtake it: until the
    // client has shown every key sent, characters go as keys too. A key
    // that surely changes the field is shown once the client told a change
    // for it; one that may change nothing (Return in a one-line entry,
    // BackSpace in an empty field) is never told of, and is known handled
    // only once a key sent after it shows.
    // Key presses sent that surely change the field, whose change the client has not told.
    std::size_t keysUntold_ = 0;
    // Batches of edits sent whose change a client that tells its text has
    // not told. It may tell them late, behind keys sent after them (GNOME
    // Shell's text-input client does under load): the changes it tells are
    // the edits' first, then the keys'.
    std::size_t editsUntold_ = 0;
    // A key sent whose change the engine cannot foresee is not yet known handled.
    bool keyUnforeseen_ = false;
    // A key that surely changes the field was sent after that one.
    bool foreseenSinceUnforeseen_ = false;
    // Characters before the field's caret once the client has handled every
    // key sent; unknown after a key whose change cannot be foreseen.
    std::optional<std::size_t> beforeCaret_;
    // What the field must hold just before its caret, in a report of a
    // change, once it has taken every key the person typed there.
    std::optional<std::u16string> typingShownAs_;
    std::chrono::steady_clock::time_point keyPassedAt_;
};

}  // namespace qm
