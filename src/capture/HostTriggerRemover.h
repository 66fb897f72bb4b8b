#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "capture/CaptureKeyBacklog.h"
#include "platform/accessibility/FocusedField.h"
#include "platform/display/Rect.h"

namespace qm {

class SyntheticEventPoster;
class Workspace;

// Removes a typed trigger from the host field: the field is asked to take it
// out (FocusedField::removeBeforeCaret); where it refuses with the trigger
// alone before its caret, Delete keys take as many characters as it shows,
// and where it cannot be read, as many as the trigger has. None go where the
// field reads and does not hold the trigger, where its caret moved, or where
// the application tells that its focus is on no field at all. Holds
// no state of its own; the capture router runs it on its transition queue,
// where the field may wait for a slow application without holding up a key
// or the main thread.
class HostTriggerRemover {
public:
    // At most this many Delete keys remove a trigger.
    static constexpr int maxBackspaces = 32;
    // The longest wait for the field to read back without the trigger after Delete keys.
    static constexpr std::chrono::milliseconds backspacesReadBackTimeout{250};
    // The longest wait for the Delete keys posted to have reached the field.
    static constexpr std::chrono::milliseconds keysDeliveredTimeout{500};

    // Every reference must outlive the remover.
    HostTriggerRemover(FocusedField& field, Workspace& workspace, SyntheticEventPoster& eventPoster);

    // Told, just before the field's edit, where the caret will be once the
    // trigger is gone, where the field can tell it ahead.
    using Located = std::function<void(const Rect& caretAfter)>;

    // What a removal did.
    struct Outcome {
        // The trigger, and what followed it, went (or the Delete keys for them were sent).
        bool removed = false;
        // Not removed, and nothing changed: as far as the field tells, the
        // trigger still stands right before its caret, where a key typed to
        // follow it would land.
        bool standsAtCaret = false;
        // Not removed: the trigger's window no longer had the keyboard when
        // its Delete keys were to go, as the window system itself says (the
        // workspace may not have heard of the switch yet).
        bool keyboardLeft = false;

        explicit operator bool() const { return removed; }
    };

    // Asked just before each edit of the field (its own edit, the Delete
    // keys): false when the removal must give up, as when it took too long or
    // the keyboard went to another window meanwhile (Delete keys would land
    // there). The trigger then stays where it is.
    using Proceed = std::function<bool()>;

    // Removes `triggerBody` (as typed, `documentTriggerLength` characters in
    // the document) before the caret of the focused field, and with it what
    // reached the field after it (`delivered`: the terminator and the keys
    // after it that beat the keyboard's hold). Where the field can be read,
    // only what reads back there as the trigger and that text goes; where it
    // cannot, Delete keys take as many characters, and none when a key
    // delivered did something there that cannot be counted. Delete keys go
    // only to `window` (Workspace::frontmostWindowIdentifier when the trigger
    // was typed; 0: the window in front now), all or none.
    Outcome remove(const std::string& triggerBody, int documentTriggerLength, const Located& located = {},
                   const CaptureKeyBacklog::Delivered& delivered = {}, const Proceed& proceed = {},
                   std::uint64_t window = 0) const;

private:
    // Whether `proceed` allows the next edit; logs the removal given up when not.
    static bool mayEdit(const Proceed& proceed);
    // Whether the field's text before its caret ends with `triggerBody`
    // now, or the field does not answer: a removal that found it elsewhere
    // may have read the field late.
    bool standsAtCaret(const std::string& triggerBody) const;
    // Delete keys over `found`, which the field refused to take out itself.
    Outcome backspaceOverRefused(const std::u16string& found, const Proceed& proceed,
                                 std::uint64_t window) const;
    // False when none went: another window had the keyboard.
    bool postBackspaces(int count, std::uint64_t window) const;

    FocusedField& field_;
    Workspace& workspace_;
    SyntheticEventPoster& eventPoster_;
};

}  // namespace qm
