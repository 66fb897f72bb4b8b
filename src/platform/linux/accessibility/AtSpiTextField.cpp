#include "platform/linux/accessibility/AtSpiTextField.h"

#include <algorithm>
#include <thread>
#include <vector>

#include <atspi/atspi.h>

#include "base/Text.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/SyntheticEventPoster.h"
#include "platform/linux/GLibOwned.h"
#include "platform/linux/accessibility/AtSpiElementTable.h"
#include "platform/linux/accessibility/AtSpiError.h"
#include "platform/linux/accessibility/AtSpiInterfaces.h"
#include "platform/linux/accessibility/AtSpiOffsets.h"
#include "platform/linux/accessibility/AtSpiTextChanges.h"
#include "platform/linux/accessibility/AtSpiVisit.h"

namespace qm {
namespace {

constexpr guint backSpaceKeysym = 0xff08;

// The interfaces of libatspi are the accessible itself, cast.
AtspiText* textOf(AtspiAccessible* accessible)
{
    return ATSPI_TEXT(accessible);
}

Rect rectOf(const AtspiRect* rect)
{
    return Rect(rect->x, rect->y, rect->width, rect->height);
}

}  // namespace

AtSpiTextField::AtSpiTextField(AtspiAccessible* accessible, AtSpiElementTable& table)
    : accessible_(accessible), table_(table)
{
}

AXError AtSpiTextField::read(bool again)
{
    if (!AtSpiInterfaces::isText(accessible_)) {
        return AXError::attributeUnsupported;
    }
    AtSpiVisit* visit = AtSpiVisit::current();
    if (const AtSpiVisit::Text* known = visit != nullptr && !again ? visit->text(accessible_) : nullptr) {
        text_ = known->text;
        unit_ = known->unit;
        padded_ = known->padded;
        return AXError::success;
    }
    const AXError read = readFresh();
    if (read == AXError::success && visit != nullptr) {
        visit->keepText(accessible_, {text_, unit_, padded_});
    }
    return read;
}

AXError AtSpiTextField::readFresh()
{
    GError* error = nullptr;
    const GOwned<char> utf8(atspi_text_get_text(textOf(accessible_), 0, -1, &error));
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    text_ = text::toUtf16(utf8 ? utf8.get() : "");
    if (auto clean = AtSpiOffsets::withoutSurrogatePadding(text_)) {
        // Firefox's padding: its offsets then count as UTF-16 units of the
        // text without it, which is the text the person sees and typed.
        text_ = std::move(*clean);
        unit_ = AtSpiOffsetUnit::utf16;
        padded_ = true;
        return AXError::success;
    }
    // Only a text with characters beyond the BMP tells the units apart; what
    // it tells holds for the whole application, so the count is asked for
    // only until then.
    const std::optional<AtSpiOffsetUnit> known = table_.knownUnit(accessible_);
    const bool decisive = AtSpiOffsets::lengthIn(text_, AtSpiOffsetUnit::utf16) !=
                          AtSpiOffsets::lengthIn(text_, AtSpiOffsetUnit::codePoint);
    if (known) {
        unit_ = *known;
    } else if (!decisive) {
        unit_ = table_.toolkitUnit(accessible_).value_or(AtSpiOffsetUnit::codePoint);
    } else {
        const gint count = atspi_text_get_character_count(textOf(accessible_), &error);
        if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
            return failed;
        }
        // A key typed between the two calls makes the count another text's:
        // one character more or less is the other unit's count, which would
        // then hold for every edit in that application. Only a count of the
        // text that is still there tells the unit.
        std::u16string again;
        if (const AXError failed = readBack(again); failed != AXError::success) {
            return failed;
        }
        if (again != text_) {
            text_ = std::move(again);
            unit_ = table_.toolkitUnit(accessible_).value_or(AtSpiOffsetUnit::codePoint);
            return AXError::success;
        }
        unit_ = AtSpiOffsets::detectUnit(text_, count, table_.toolkitUnit(accessible_));
        if (count == AtSpiOffsets::lengthIn(text_, unit_)) {
            table_.learnUnit(accessible_, unit_);
        }
    }
    return AXError::success;
}

bool AtSpiTextField::isValid(const AXTextRange& range) const
{
    return range.location >= 0 && range.length >= 0 &&
           static_cast<std::uint64_t>(range.end()) <= static_cast<std::uint64_t>(text_.size());
}

std::int64_t AtSpiTextField::toApp(std::int64_t utf16) const
{
    return AtSpiOffsets::toApplication(text_, utf16, unit_);
}

AXError AtSpiTextField::selection(AXTextRange& range) const
{
    GError* error = nullptr;
    AtspiText* text = textOf(accessible_);
    const gint selections = atspi_text_get_n_selections(text, &error);
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    if (selections > 0) {
        const GMemory<AtspiRange> selected(atspi_text_get_selection(text, 0, &error));
        if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
            return failed;
        }
        const gint from = std::min(selected->start_offset, selected->end_offset);
        const gint to = std::max(selected->start_offset, selected->end_offset);
        if (to > from) {
            const std::int64_t start = AtSpiOffsets::fromApplication(text_, from, unit_);
            range = {start, AtSpiOffsets::fromApplication(text_, to, unit_) - start};
            return AXError::success;
        }
    }
    const gint caret = atspi_text_get_caret_offset(text, &error);
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    // A call cut short by the timeout can come back as -1 with no error.
    if (caret < 0) {
        return AXError::cannotComplete;
    }
    range = {AtSpiOffsets::fromApplication(text_, caret, unit_), 0};
    return AXError::success;
}

AXError AtSpiTextField::setSelection(const AXTextRange& range) const
{
    if (!isValid(range)) {
        return AXError::illegalArgument;
    }
    GError* error = nullptr;
    AtspiText* text = textOf(accessible_);
    const gint start = static_cast<gint>(toApp(range.location));
    const gint end = static_cast<gint>(toApp(range.end()));
    gboolean done = FALSE;
    if (range.length == 0) {
        done = atspi_text_set_caret_offset(text, start, &error);
    } else {
        const gint selections = atspi_text_get_n_selections(text, &error);
        if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
            return failed;
        }
        done = selections > 0 ? atspi_text_set_selection(text, 0, start, end, &error)
                              : atspi_text_add_selection(text, start, end, &error);
    }
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    return done ? AXError::success : AXError::failure;
}

AXError AtSpiTextField::characterRect(std::int64_t utf16, Rect& rect) const
{
    GError* error = nullptr;
    const GMemory<AtspiRect> extents(atspi_text_get_character_extents(
        textOf(accessible_), static_cast<gint>(toApp(utf16)), ATSPI_COORD_TYPE_SCREEN, &error));
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    rect = rectOf(extents.get());
    return AXError::success;
}

AXError AtSpiTextField::bounds(const AXTextRange& range, Rect& rect) const
{
    if (!isValid(range)) {
        return AXError::illegalArgument;
    }
    if (range.length > 0) {
        GError* error = nullptr;
        const GMemory<AtspiRect> extents(atspi_text_get_range_extents(
            textOf(accessible_), static_cast<gint>(toApp(range.location)),
            static_cast<gint>(toApp(range.end())), ATSPI_COORD_TYPE_SCREEN, &error));
        if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
            return failed;
        }
        rect = rectOf(extents.get());
        if (!rect.isEmpty()) {
            return AXError::success;
        }
        // Some toolkits give no range extents: the first and last characters'.
        Rect first;
        Rect last;
        const std::int64_t lastStart =
            range.end() - static_cast<std::int64_t>(text::utf16LengthOfCharacterBefore(
                              text::toUtf8(text_), static_cast<std::size_t>(range.end())));
        if (const AXError failed = characterRect(range.location, first); failed != AXError::success) {
            return failed;
        }
        if (const AXError failed = characterRect(std::max(lastStart, range.location), last);
            failed != AXError::success) {
            return failed;
        }
        const double left = std::min(first.x(), last.x());
        const double top = std::min(first.y(), last.y());
        rect = Rect(left, top, std::max(first.maxX(), last.maxX()) - left,
                    std::max(first.maxY(), last.maxY()) - top);
        return rect.isEmpty() ? AXError::noValue : AXError::success;
    }
    Rect at;
    if (range.location < static_cast<std::int64_t>(text_.size())) {
        if (const AXError failed = characterRect(range.location, at); failed != AXError::success) {
            return failed;
        }
        if (!at.isEmpty()) {
            rect = Rect(at.x(), at.y(), 0, at.height());
            return AXError::success;
        }
    }
    // At the end of the text (where Qt gives nothing) the caret stands after
    // the last character.
    if (range.location > 0) {
        const std::int64_t before =
            range.location - static_cast<std::int64_t>(text::utf16LengthOfCharacterBefore(
                                 text::toUtf8(text_), static_cast<std::size_t>(range.location)));
        if (const AXError failed = characterRect(before, at); failed != AXError::success) {
            return failed;
        }
        if (!at.isEmpty()) {
            rect = Rect(at.maxX(), at.y(), 0, at.height());
            return AXError::success;
        }
    }
    return AXError::noValue;
}

AXError AtSpiTextField::readBack(std::u16string& text) const
{
    GError* error = nullptr;
    const GOwned<char> utf8(atspi_text_get_text(textOf(accessible_), 0, -1, &error));
    const AXError failed = takeAtSpiError(error);
    if (failed == AXError::success) {
        text = text::toUtf16(utf8 ? utf8.get() : "");
        if (auto clean = AtSpiOffsets::withoutSurrogatePadding(text)) {
            text = std::move(*clean);
        }
    }
    return failed;
}

AXError AtSpiTextField::edit(const AXTextRange& range, const std::string& utf8, std::u16string& now) const
{
    if (AtSpiVisit* visit = AtSpiVisit::current()) {
        visit->forgetTexts();
    }
    AtspiEditableText* editable = ATSPI_EDITABLE_TEXT(accessible_);
    GError* error = nullptr;
    const gint start = static_cast<gint>(toApp(range.location));
    if (range.length > 0) {
        atspi_editable_text_delete_text(editable, start, static_cast<gint>(toApp(range.end())), &error);
        if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
            return failed;
        }
    }
    if (!utf8.empty()) {
        atspi_editable_text_insert_text(
            editable, start, utf8.c_str(),
            static_cast<gint>(AtSpiOffsets::insertionLength(utf8, text::toUtf16(utf8),
                                                            padded_ ? AtSpiOffsetUnit::codePoint : unit_)),
            &error);
        if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
            return failed;
        }
    }
    return readBack(now);
}

std::u16string AtSpiTextField::replaced(const AXTextRange& range, const std::string& utf8) const
{
    std::u16string expected = text_;
    expected.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length),
                     text::toUtf16(utf8));
    return expected;
}

AXError AtSpiTextField::replace(const AXTextRange& range, const std::string& utf8,
                                std::chrono::milliseconds settle, SyntheticEventPoster* keys,
                                std::uint64_t keyWindow)
{
    if (!isValid(range)) {
        return AXError::illegalArgument;
    }
    const std::u16string expected = replaced(range, utf8);
    if (!AtSpiInterfaces::isEditableText(accessible_)) {
        return utf8.empty() ? deleteBySelection(range, expected, settle, keys, keyWindow)
                            : AXError::attributeUnsupported;
    }
    std::u16string now;
    if (const AXError failed = edit(range, utf8, now); failed != AXError::success) {
        return failed;
    }
    if (now == expected) {
        return AXError::success;
    }
    // An application that took the call but left the text alone gets the
    // selection path; a text changed otherwise than asked is not touched again.
    if (now == text_ && utf8.empty()) {
        return deleteBySelection(range, expected, settle, keys, keyWindow);
    }
    return AXError::failure;
}

AXError AtSpiTextField::replaceRange(const AXTextRange& range, const std::string& utf8,
                                     AtSpiTextChanges& changes, std::chrono::milliseconds settle,
                                     SyntheticEventPoster* keys, std::uint64_t keyWindow)
{
    if (!isValid(range)) {
        return AXError::illegalArgument;
    }
    if (!AtSpiInterfaces::isEditableText(accessible_)) {
        return replace(range, utf8, settle, keys, keyWindow);
    }
    const std::u16string expected = replaced(range, utf8);
    changes.watch(accessible_);
    std::u16string now;
    const AXError failed = edit(range, utf8, now);
    // The application's answer to the read-back came after any word of a
    // change it made: silence means it ignored the edit, and the caller's
    // own way (keys it posts and checks) is not held up by a wait for it.
    const bool announced = failed == AXError::success && now == text_ && changes.announced();
    changes.stop();
    if (failed != AXError::success || now == expected) {
        return failed;
    }
    if (!announced) {
        return AXError::failure;
    }
    const auto deadline = std::chrono::steady_clock::now() + settle;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (const AXError unreadable = readBack(now); unreadable != AXError::success) {
            return unreadable;
        }
        if (now == expected) {
            return AXError::success;
        }
    }
    return AXError::failure;
}

bool AtSpiTextField::selectionBecomes(const AXTextRange& range,
                                      std::chrono::steady_clock::time_point deadline) const
{
    for (;;) {
        AXTextRange selected;
        if (selection(selected) == AXError::success && selected == range) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void AtSpiTextField::restoreSelection(const AXTextRange& before, std::chrono::milliseconds settle) const
{
    // What the caller falls back on must find the person's own selection.
    setSelection(before);
    selectionBecomes(before, std::chrono::steady_clock::now() + settle);
}

AXError AtSpiTextField::deleteBySelection(const AXTextRange& range, const std::u16string& expected,
                                          std::chrono::milliseconds settle, SyntheticEventPoster* keys,
                                          std::uint64_t keyWindow) const
{
    AXTextRange before;
    if (const AXError failed = selection(before); failed != AXError::success) {
        return failed;
    }
    if (const AXError failed = setSelection(range); failed != AXError::success) {
        return failed;
    }
    // Some applications (browsers) apply a selection set over the bus a
    // little later: a BackSpace sent before it shows would delete the
    // character before the caret, one sent after a give-up the range anyway.
    const std::chrono::milliseconds appliedLate = std::max(settle, appliedLateTimeout);
    if (!selectionBecomes(range, std::chrono::steady_clock::now() + appliedLate)) {
        restoreSelection(before, settle);
        return AXError::failure;
    }
    if (AtSpiVisit* visit = AtSpiVisit::current()) {
        visit->forgetTexts();
    }
    if (keys != nullptr) {
        const std::vector<KeyEvent> backSpace{
            KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::deleteKey, true),
            KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::deleteKey, false)};
        if (keyWindow != 0) {
            // A key that followed the person to another window would delete there.
            if (!keys->postToWindow(keyWindow, backSpace)) {
                restoreSelection(before, settle);
                return AXError::failure;
            }
        } else {
            for (const KeyEvent& event : backSpace) {
                keys->post(event);
            }
        }
        // A key still on its way when the read-back gives up would land
        // after the caller's own fallback: on a caret put back (one
        // character too many) or after its own Delete keys (all of them).
        keys->awaitKeysSeen(backSpaceSeenTimeout);
    } else {
        GError* error = nullptr;
        atspi_generate_keyboard_event(backSpaceKeysym, nullptr, ATSPI_KEY_SYM, &error);
        if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
            return failed;
        }
    }
    // The BackSpace went: a text that does not show it is uncertain, not
    // refused. It is the application's own edit: a browser's editable
    // element then keeps the space it leaves last as a no-break space.
    const std::u16string plain = text::withPlainSpaces(expected);
    const auto shown = std::chrono::steady_clock::now() + appliedLate;
    std::u16string now;
    do {
        if (readBack(now) == AXError::success && text::withPlainSpaces(now) == plain) {
            return AXError::success;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < shown);
    return AXError::cannotComplete;
}

AXError AtSpiTextField::setValue(const std::string& utf8)
{
    if (!AtSpiInterfaces::isEditableText(accessible_)) {
        return AXError::attributeUnsupported;
    }
    // Only the part that differs is edited. Applications set the whole
    // contents as a delete followed by an insert; one that ignores deletes
    // (some browsers' fields) would then keep its text and gain the new one
    // after it. Edited by range, a value that only takes text out stays a
    // pure delete, which such a field ignores without harm.
    const std::u16string wanted = text::toUtf16(utf8);
    const AXTextRange range = differingRange(text_, wanted);
    const std::u16string inserted =
        wanted.substr(static_cast<std::size_t>(range.location),
                      wanted.size() - (text_.size() - static_cast<std::size_t>(range.end())) -
                          static_cast<std::size_t>(range.location));
    if (range.length == 0 && inserted.empty()) {
        return AXError::success;
    }
    std::u16string now;
    if (const AXError failed = edit(range, text::toUtf8(inserted), now); failed != AXError::success) {
        return failed;
    }
    return now == wanted ? AXError::success : AXError::failure;
}

AXTextRange AtSpiTextField::differingRange(const std::u16string& from, const std::u16string& to)
{
    const auto isHigh = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto isLow = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    std::size_t prefix = 0;
    while (prefix < from.size() && prefix < to.size() && from[prefix] == to[prefix]) {
        ++prefix;
    }
    // Never between the two halves of one character.
    if (prefix > 0 && isHigh(from[prefix - 1])) {
        --prefix;
    }
    std::size_t suffix = 0;
    while (suffix < from.size() - prefix && suffix < to.size() - prefix &&
           from[from.size() - 1 - suffix] == to[to.size() - 1 - suffix]) {
        ++suffix;
    }
    if (suffix > 0 && isLow(from[from.size() - suffix])) {
        --suffix;
    }
    return {static_cast<std::int64_t>(prefix), static_cast<std::int64_t>(from.size() - suffix - prefix)};
}

}  // namespace qm
