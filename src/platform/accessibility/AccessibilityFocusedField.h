#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/accessibility/AXTextRange.h"
#include "platform/accessibility/AXUIElement.h"
#include "platform/accessibility/FocusedField.h"
#include "platform/accessibility/HostTriggerStrip.h"

namespace qm {

class Accessibility;
class Workspace;

// The focused field through the generic Accessibility attributes (the X11
// desktop's accessibility bus, the stand-in desktop): the system-wide
// "AXFocusedUIElement", read and edited by its value, selected range and
// bounds.
//
// A removal is a checked edit: the value and caret are read (again for a
// moment until they show the last keys), the text is matched before the
// caret (HostTriggerStrip), its range is deleted by an edit of the range
// itself or by selecting it and replacing the selection with nothing, else a
// short plain value is rewritten whole. A field that takes none of these is
// refused only once its caret reads back alone at the text's end in the
// value as read (a field that applies selections late has applied every one
// asked for by then); else the caret moved. A password field reads as
// bullets and is unreadable.
class AccessibilityFocusedField final : public FocusedField {
public:
    // The longest wait for the focused element to answer during a removal.
    static constexpr float removalMessagingTimeout = 0.02f;
    // The longest wait for the caret lookup, and for a field asked again
    // after it left a read of the caret unanswered.
    static constexpr float caretMessagingTimeout = 0.015f;
    static constexpr float caretRetryMessagingTimeout = 0.25f;
    // The longest wait for a field's text or caret to read back as expected.
    static constexpr std::chrono::milliseconds settleTimeout{250};
    // The longest wait for a whole removal, its read-backs and settling included.
    static constexpr std::chrono::milliseconds removalVisitLimit{3000};

    // Both must outlive the field; `workspace` names the application in front
    // (an editor with a document model behind its text is never rewritten whole).
    AccessibilityFocusedField(Accessibility& accessibility, Workspace& workspace);

    std::optional<std::u16string> textBeforeCaret() override;
    std::optional<Rect> caretBounds() override;
    std::optional<Rect> frame() override;
    bool isSecret() override;
    bool focusTakesNoTyping() override;
    RemovalResult removeBeforeCaret(std::u16string_view text, const RemovalHooks& hooks = {}) override;
    bool insertAtCaret(std::u16string_view text) override;

    // The caret `element` would have where the text at `location` (UTF-16)
    // begins: the box of that empty range, else the edge of a character
    // beside it (fields that give no caret box). Any thread.
    static std::optional<Rect> caretAt(const AXUIElement& element, std::int64_t location);

private:
    std::optional<AXUIElement> focusedElement() const;
    // The removal itself, in one visit (Accessibility::runTogether).
    RemovalResult removeInVisit(std::u16string_view text, const RemovalHooks& hooks,
                                const std::optional<std::string>& bundleId);
    // Deletes the range by an edit of the range itself where the element has
    // one, else by selecting it and replacing the selection with nothing.
    // success; cannotComplete when the edit of the range may yet take effect
    // (a key it sent, a call that ran out of time); else failure.
    static AXError deleteRange(const AXUIElement& element, const AXTextRange& range);
    // Rewrites the element's whole value with the caret at `caretUTF16`.
    static bool rewriteValue(const AXUIElement& element, const std::u16string& value,
                             std::int64_t caretUTF16);
    // Whether the caret reads back alone at the end of `match`, with no
    // selection asked for earlier still to apply, in `value` as read.
    static bool caretSettles(const AXUIElement& element, const HostTriggerStrip::Match& match,
                             const std::u16string& value);
    static bool valueReadsBack(const AXUIElement& element, const std::u16string& expected);

    Accessibility& accessibility_;
    Workspace& workspace_;
};

}  // namespace qm
