#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/keyboard/KeyEvent.h"

namespace qm {

class Clock;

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
// A key that went to the overlay itself while keys were being held for it
// (passedLive: the overlay had the keyboard for it) may still be on its way
// there when a later key is held: the keys held after it wait until the
// overlay has it (liveKeyArrived), or until liveKeyWait has passed (it went
// to another window), so that the line keeps the order they were typed in.
//
// keep(), passedLive() and keepDeliveredTerminator() on the event tap's
// thread, the rest on the main thread or the transition queue; each takes a
// short lock.
class CaptureKeyBacklog {
public:
    // The longest the keys held after a key that went to the overlay itself
    // wait for the overlay to have it.
    static constexpr std::chrono::milliseconds liveKeyWait{500};

    // `clock` must outlive the backlog.
    explicit CaptureKeyBacklog(const Clock& clock) : clock_(clock) {}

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
    // if a key ended it; the backlog is then empty, but for the keys held
    // after a key that went to the overlay itself and has not reached it.
    Taken take(std::string message);
    // Nothing kept is due for the message.
    bool empty() const;
    // The key-downs held since the backlog was last cleared (the terminator
    // not among them), taken or not.
    std::size_t heldCount() const;

    // A key-down went to the overlay itself, not held: keys held from now on
    // wait for it to reach the overlay.
    void passedLive();
    // The overlay got a key itself, not from the backlog (take what is due
    // before it first). True when keys held after it are due once it is in.
    bool liveKeyArrived();
    // Keys are held after a key that went to the overlay and has not reached it.
    bool waitsForLiveKey() const;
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
    // Clock time, in seconds.
    using Instant = double;
    // What kept keys do to the message: Deletes typed with no text kept take
    // characters off it, then the text typed is added, then the ending.
    struct Edit {
        std::size_t deletesBeyond = 0;
        std::u16string typed;
        Ending ending = Ending::none;
        bool empty() const { return typed.empty() && deletesBeyond == 0 && ending == Ending::none; }
        // This edit followed by `later`.
        void append(const Edit& later);
    };
    // Keys held after keys that went to the overlay itself.
    struct AfterLive {
        std::size_t liveKeys = 0;
        Instant passedAt;
        Edit held;
    };

    void noteDelivered(const KeyEvent& event);
    // Holds a key-down and applies it to the message (under the lock).
    Keeping hold(const KeyEvent& event);
    // Keys held after live keys that are not coming are due (under the lock).
    void releaseLostLiveKeys(Instant now);
    bool dueEmpty(Instant now) const;

    const Clock& clock_;
    mutable std::mutex mutex_;
    Delivered delivered_;
    // What is due for the message.
    Edit due_;
    // Oldest first; keys held go to the last one's edit, or to due_ when none.
    std::deque<AfterLive> afterLive_;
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
