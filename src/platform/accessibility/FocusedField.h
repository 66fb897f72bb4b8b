#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display/Rect.h"

namespace qm {

// The text field that has the keyboard, in whatever application holds it,
// spoken to at the level of what the capture road and the inserters want:
// the text before its caret, its caret's box, whether it is secret, a text
// taken out from just before its caret, a text put in at its caret. Each
// desktop carries that out in its own terms (a checked Accessibility edit,
// the input method's own deletion and commit on its thread); the fallbacks
// (Delete keys, synthetic typing, the check of the window they go to) are the
// callers', written once above this.
//
// Positions and texts are UTF-16, as Accessibility counts them. Calls come
// from any thread but a key's path (they may wait for the application); each
// answers within a bounded time, and one it cannot complete counts as
// unreadable, never as done.
class FocusedField {
public:
    // What became of a removal.
    enum class Removal {
        removed,     // the text is gone
        refused,     // the text stands right before the caret, alone, but the field took no edit:
                     // Delete keys at the caret would take it and nothing else
        unreadable,  // the field cannot be read (no field, no text given, a password), or could
                     // not tell where to edit: nothing was changed
        caretMoved,  // the text was there, but the caret did not stay alone at its end: neither
                     // an edit nor Delete keys can be aimed at it
        notThere,    // the field reads, and does not hold the text before its caret
        givenUp,     // `mayEdit` said no before the edit: nothing was changed
    };

    struct RemovalResult {
        Removal outcome = Removal::unreadable;
        // What stood before the caret where the text was found (refused,
        // caretMoved): the text as the field shows it, which Delete keys take.
        std::u16string found;
    };

    // What the caller says and hears along a removal. Both may be empty, and
    // run on the thread the field edits from (memory reads only: it may be
    // an input method's own), before removeBeforeCaret returns.
    struct RemovalHooks {
        // Asked just before the field is edited: false gives the removal up,
        // with nothing changed (it took too long, the keyboard left).
        std::function<bool()> mayEdit;
        // Told, just before the edit, the box the caret will have once the
        // text is gone, where the field can tell it ahead.
        std::function<void(const Rect& caretAfter)> located;
    };

    virtual ~FocusedField() = default;

    // The field's text before its caret (or before the start of its
    // selection); nothing when there is no field, it gives no text, or it is secret.
    virtual std::optional<std::u16string> textBeforeCaret() = 0;
    // The caret's box, in Accessibility coordinates; nothing when the field
    // tells none.
    virtual std::optional<Rect> caretBounds() = 0;
    // The field's own box, in Accessibility coordinates; nothing when unknown.
    virtual std::optional<Rect> frame() = 0;
    // A password or PIN field: its text is never read or edited from here.
    virtual bool isSecret() = 0;
    // The application that has the keyboard tells that the object it
    // focused takes no typing (a page, a button, a list): keys typed there
    // reached no field. False where that is not known.
    virtual bool focusTakesNoTyping() { return false; }

    // Takes `text` (as the keys typed it) out from just before the caret. A
    // field may show it in another case, or followed by the space or line
    // break that ended it: what stands there so goes with it.
    virtual RemovalResult removeBeforeCaret(std::u16string_view text, const RemovalHooks& hooks = {}) = 0;
    // Puts `text` at the caret, in place of the selection if any; true when
    // the field took it (the caller types it otherwise).
    virtual bool insertAtCaret(std::u16string_view text) = 0;
};

}  // namespace qm
