#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/accessibility/AXError.h"
#include "platform/accessibility/AXTextRange.h"
#include "platform/display/Rect.h"
#include "platform/linux/accessibility/AtSpiOffsetUnit.h"

typedef struct _AtspiAccessible AtspiAccessible;

namespace qm {

class AtSpiElementTable;
class AtSpiTextChanges;
class SyntheticEventPoster;

// One text element of another application, read and edited in the UTF-16
// positions Accessibility's callers use: every offset crosses the bus in the
// unit the application counts in (code points for GTK and Firefox, UTF-16 for
// Qt). Each operation reads the text once, so positions always refer to the
// text as it is now. Worker thread only; lives for one call.
class AtSpiTextField {
public:
    AtSpiTextField(AtspiAccessible* accessible, AtSpiElementTable& table);

    // Reads the text and its character count; everything below needs it.
    // attributeUnsupported for an element without text. Within a visit
    // (AtSpiVisit) the text that visit already read is taken unless `again`.
    AXError read(bool again = false);

    const std::u16string& text() const { return text_; }
    AtSpiOffsetUnit unit() const { return unit_; }

    // The selection, or the caret as an empty range.
    AXError selection(AXTextRange& range) const;
    AXError setSelection(const AXTextRange& range) const;
    // The screen rectangle of `range`; an empty range gives the caret there,
    // zero wide and one line high.
    AXError bounds(const AXTextRange& range, Rect& rect) const;

    // Replaces `range` with `utf8` through the application's editable text and
    // checks the result by reading the text back. Where the application has
    // no editable text (or ignored the edit) an empty replacement selects the
    // range, waits up to `settle` (at least appliedLateTimeout) for the
    // selection to read back (else puts the selection back as it was and
    // fails), sends one BackSpace and waits as long for the text to show it.
    // Anything else the read-back did not confirm fails. The BackSpace goes through `keys`, the program's own
    // keyboard, where there is one: the keyboard knows it for ours and lets
    // it through to the field; sent by the accessibility registry instead, it
    // would be a stranger's key to the keyboard, which holds what the person
    // types while a capture opens. Through `keys` it goes to `keyWindow`
    // alone (0: wherever the keyboard is), and is waited for until the
    // keyboard has seen it reach the window. Once the BackSpace went and the
    // text does not show it, the result is cannotComplete, never failure:
    // the key may yet land, and no more keys may be aimed at the field.
    AXError replace(const AXTextRange& range, const std::string& utf8, std::chrono::milliseconds settle,
                    SyntheticEventPoster* keys = nullptr, std::uint64_t keyWindow = 0);
    // Replaces `range` with `utf8` by an edit of the range itself, with no
    // selection made and no key sent: an edit the application ignored (its
    // text reads back unchanged and it announced no change) fails at once,
    // one it announced but does not show yet is waited for up to `settle`.
    // Without editable text, as `replace`.
    AXError replaceRange(const AXTextRange& range, const std::string& utf8, AtSpiTextChanges& changes,
                         std::chrono::milliseconds settle, SyntheticEventPoster* keys = nullptr,
                         std::uint64_t keyWindow = 0);
    // Replaces the whole text, checked the same way, by an edit of only the
    // part that differs.
    AXError setValue(const std::string& utf8);
    // The range of `from` that differs from `to` once their common start and
    // end are left out, never splitting a character's two UTF-16 units.
    static AXTextRange differingRange(const std::u16string& from, const std::u16string& to);

private:
    AXError readFresh();
    bool isValid(const AXTextRange& range) const;
    std::int64_t toApp(std::int64_t utf16) const;
    AXError readBack(std::u16string& text) const;
    // The edit through editable text, and the text it reads back as after it.
    AXError edit(const AXTextRange& range, const std::string& utf8, std::u16string& now) const;
    // The text with `range` replaced by `utf8`.
    std::u16string replaced(const AXTextRange& range, const std::string& utf8) const;
    // Whether the selection reads back as `range` by `deadline`.
    bool selectionBecomes(const AXTextRange& range, std::chrono::steady_clock::time_point deadline) const;
    AXError deleteBySelection(const AXTextRange& range, const std::u16string& expected,
                              std::chrono::milliseconds settle, SyntheticEventPoster* keys,
                              std::uint64_t keyWindow) const;
    // Puts the selection back as `before`, waiting up to `settle` for it.
    void restoreSelection(const AXTextRange& before, std::chrono::milliseconds settle) const;
    // The longest wait for the keyboard to see the BackSpace reach the window:
    // a loaded keyboard thread may hold it well past `settle`.
    static constexpr std::chrono::milliseconds backSpaceSeenTimeout{500};
    // The shortest wait for the selection set over the bus to read back, and
    // for the text to show the BackSpace: a browser applies both in its own
    // time, which a loaded machine stretches well past a removal's call
    // timeout: given up early, the removal left the trigger in a field that
    // was only slow.
    static constexpr std::chrono::milliseconds appliedLateTimeout{500};

    AXError characterRect(std::int64_t utf16, Rect& rect) const;

    AtspiAccessible* accessible_;
    AtSpiElementTable& table_;
    std::u16string text_;
    AtSpiOffsetUnit unit_ = AtSpiOffsetUnit::codePoint;
    // The application pads each character beyond the Basic Multilingual Plane
    // (Firefox): `text_` is without the padding, and inserted text is counted
    // in bytes of UTF-8, as GTK's bridge counts it.
    bool padded_ = false;
};

}  // namespace qm
