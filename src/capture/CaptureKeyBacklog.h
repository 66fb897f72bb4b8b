#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/keyboard/KeyEvent.h"

namespace qm {

// What the person typed while a capture was opening (the trigger being taken
// out of the host field, the overlay not holding the keyboard yet): the event
// tap swallows those keys, and they go into the overlay's message field once
// it is there, in the order typed. A key with text adds it, a Delete takes
// back the last character (from the field when nothing is kept), Return or
// keypad Enter sends the line and Escape cancels the capture, as in the
// overlay; keys after those are the window's (unless the Return did not end
// the capture: goOnAfterEnding), other keys, and keys with Control or
// Command held are dropped.
//
// A key that reached the host field before it could be swallowed (a fast
// typist beat the keyboard's hold on it: KeyEvent::alreadyDelivered) is kept
// all the same, and also noted as what the field got after the trigger
// (delivered), so that the trigger's removal takes it out of the field too.
//
// Every key-down held is also kept as it was typed: when no capture takes
// them (the capture was cancelled while it opened), the keys it did not take
// go back to the window they were typed in (takeKeysToGiveBack), and the
// backlog stops holding keys once none is left to give back.
//
// keep() and keepDeliveredTerminator() on the event tap's thread, the rest
// on the main thread or the transition queue; each takes a short lock.
class CaptureKeyBacklog {
public:
    enum class Ending { none, commit, cancel };
    // What keep() did with a key.
    enum class Keeping {
        refused,  // the backlog holds no more keys (they went back to their window): the key goes on
        held,     // swallowed and kept as typed, the message unchanged
        kept,     // swallowed, and it changed the message
    };
    struct Taken {
        std::string message;
        Ending ending = Ending::none;
    };
    // What reached the host field after the trigger: the text it typed
    // there, in order, or `unknown` when a key did something else there (a
    // Return, Tab, an arrow, a shortcut, a Delete beyond that text).
    struct Delivered {
        std::u16string text;
        bool unknown = false;
    };

    Keeping keep(const KeyEvent& event);
    // The key that completed the trigger reached the field: it is not kept
    // for the overlay, only noted as delivered.
    void keepDeliveredTerminator(const KeyEvent& event);
    // The key that completed the trigger was swallowed: kept to go back to
    // its window should the trigger stay there with no capture for it.
    void keepSwallowedTerminator(const KeyEvent& event);
    // The swallowed terminator, if none took it yet; the backlog no longer has it.
    std::optional<KeyEvent> takeSwallowedTerminator();
    Delivered delivered() const;
    // How a kept key (Return, Escape) ends the capture, if one does.
    Ending ending() const;
    // A Return or Escape was kept since the backlog was last cleared, even if
    // take() has handed its ending out since.
    bool ended() const;
    // The Return kept did not end the capture (it only confirmed a picker's
    // row): the keys held after it are the capture's after all, as typed
    // into it, and the backlog goes on taking keys for it. False when no
    // Return or Escape was kept.
    bool goOnAfterEnding();
    // `message` (UTF-8) with the kept keys applied, and how the capture ends
    // if a key ended it; the backlog is then empty.
    Taken take(std::string message);
    bool empty() const;
    // Empties the backlog; it holds keys again.
    void clear();

    // The key-downs held that no capture took, in the order typed, from the
    // first not handed out before: those after a kept Return or Escape, or
    // all since the last take(). Keys that had reached the field already
    // only when `deliveredTakenOut` (the removal took them out with the
    // trigger). With `terminatorToo`, the swallowed terminator first, if it
    // was not handed out before. With none left, the backlog stops holding
    // keys (keep() refuses them) until cleared.
    std::vector<KeyEvent> takeKeysToGiveBack(bool deliveredTakenOut, bool terminatorToo = false);
    // Key-downs typed after a kept Return or Escape are held that none has
    // handed out yet.
    bool hasKeysToGiveBack() const;

private:
    void noteDelivered(const KeyEvent& event);
    // Holds a key-down and applies it to the message (under the lock).
    Keeping hold(const KeyEvent& event);

    mutable std::mutex mutex_;
    Delivered delivered_;
    std::u16string typed_;
    // Deletes typed with nothing kept: they take characters off the field.
    std::size_t deletesBeyond_ = 0;
    Ending ending_ = Ending::none;
    // A Return or Escape was kept: every key after it is the window's, even
    // once take() has handed the ending out.
    bool ended_ = false;
    // Every key-down held, as typed; those before giveBackFrom_ are taken
    // (by the message, or handed out to go back).
    std::vector<KeyEvent> held_;
    std::size_t giveBackFrom_ = 0;
    std::optional<KeyEvent> swallowedTerminator_;
    bool holding_ = true;
};

}  // namespace qm
