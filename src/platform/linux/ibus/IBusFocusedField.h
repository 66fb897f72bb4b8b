#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/accessibility/FocusedField.h"

namespace qm {

class IBusKeyboardEngine;

// The focused field on GNOME Wayland: the field the input method engine types
// into, whichever application holds it, from what its client told the engine
// (its surrounding text and caret rectangle, UTF-16) and edited as the input
// method edits it, by the client's own deletion before the caret and text
// committed.
//
// Each call is one task on the engine's thread, waited for at most
// readTimeout or editTimeout (unreadable after it: a task given up on then
// changes nothing when its turn comes). A removal runs there whole: it waits, on that
// thread and without holding it, until the client has shown the keys the
// person typed last (a deletion sent before would take the character before
// them), then takes the text out (IBusKeyboardEngine::deleteBeforeCaret): by
// a deletion where the field gives its text, by BackSpaces the engine
// forwards where it gives none (a terminal) and the keys it passed typed the
// text. The caret cannot be moved from here, so there is no checked edit to
// refuse: a text it cannot find is not there (the field gives its text) or
// unreadable (it gives none). A password or PIN field is never read or edited.
//
// Called on the engine's thread itself, a call runs at once. `engine` must
// outlive the field.
class IBusFocusedField final : public FocusedField {
public:
    // The longest a read waits for the engine's thread, and an edit (which
    // may first wait for the typing to show, below).
    static constexpr std::chrono::milliseconds readTimeout{250};
    static constexpr std::chrono::milliseconds editTimeout{1250};
    // The longest a removal or an insertion waits for the client to show the
    // keys typed last, from the last of them: a desktop hands them over with
    // a frame, which may be most of a second away on a loaded machine. A
    // client quiet that long tells nothing for the key: an insertion goes
    // then, a removal has nothing it can trust.
    static constexpr std::chrono::milliseconds typingShownTimeout{1000};

    explicit IBusFocusedField(IBusKeyboardEngine& engine);

    std::optional<std::u16string> textBeforeCaret() override;
    std::optional<Rect> caretBounds() override;
    std::optional<Rect> frame() override;
    bool isSecret() override;
    RemovalResult removeBeforeCaret(std::u16string_view text, const RemovalHooks& hooks = {}) override;
    bool insertAtCaret(std::u16string_view text) override;

private:
    struct Call;
    // Runs `body` on the engine's thread, once (for an edit) the client has
    // shown the keys typed last; `fallback` when it did not run in time.
    template <typename Answer>
    Answer onEngine(std::function<Answer()> body, Answer fallback, bool edit = false);

    IBusKeyboardEngine& engine_;
};

}  // namespace qm
