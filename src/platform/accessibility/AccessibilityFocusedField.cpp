#include "platform/accessibility/AccessibilityFocusedField.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/Text.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXRole.h"
#include "platform/accessibility/AXValue.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/workspace/Workspace.h"

namespace qm {

namespace {

// Whether `check` holds within `timeout`, asked again every few milliseconds.
bool readsBack(std::chrono::milliseconds timeout, const std::function<bool()>& check)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!check()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::optional<AXTextRange> selectedRange(const AXUIElement& element)
{
    AXValue range;
    if (element.copyAttributeValue(AXAttribute::selectedTextRange, range) != AXError::success) {
        return std::nullopt;
    }
    return range.asRange();
}

std::optional<std::u16string> valueOf(const AXUIElement& element)
{
    AXValue value;
    if (element.copyAttributeValue(AXAttribute::value, value) != AXError::success) {
        return std::nullopt;
    }
    const auto text = value.asString();
    return text ? std::optional(text::toUtf16(*text)) : std::nullopt;
}

// Whether any read of a caret lookup went unanswered in time.
struct Unanswered {
    bool any = false;
    AXError note(AXError error)
    {
        any = any || error == AXError::cannotComplete;
        return error;
    }
};

std::optional<Rect> boundsOf(const AXUIElement& element, const AXTextRange& range, Unanswered& unanswered)
{
    AXValue bounds;
    if (unanswered.note(element.copyParameterizedAttributeValue(
            AXAttribute::boundsForRange, AXValue::range(range), bounds)) != AXError::success) {
        return std::nullopt;
    }
    const auto rect = bounds.asRect();
    if (!rect || (rect->width() == 0 && rect->height() == 0)) {
        return std::nullopt;
    }
    return rect;
}

// Some fields (a browser's editable element) give no box for a caret but do
// for the characters beside it: the right edge of the one before, else the
// left edge of the one after (either may be a surrogate pair).
std::optional<Rect> caretBesideCharacters(const AXUIElement& element, std::int64_t caret,
                                          Unanswered& unanswered)
{
    for (const std::int64_t units : {1, 2}) {
        if (caret >= units) {
            if (const auto before = boundsOf(element, {caret - units, units}, unanswered)) {
                return Rect(before->maxX(), before->y(), 0, before->height());
            }
        }
    }
    for (const std::int64_t units : {1, 2}) {
        if (const auto after = boundsOf(element, {caret, units}, unanswered)) {
            return Rect(after->x(), after->y(), 0, after->height());
        }
    }
    return std::nullopt;
}

std::optional<Rect> caretOf(const AXUIElement& element, const AXTextRange& range, Unanswered& unanswered)
{
    if (const auto rect = boundsOf(element, range, unanswered)) {
        return rect;
    }
    return range.length == 0 ? caretBesideCharacters(element, range.location, unanswered) : std::nullopt;
}

std::optional<Rect> caretFromSelection(const AXUIElement& element, Unanswered& unanswered)
{
    AXValue selected;
    if (unanswered.note(element.copyAttributeValue(AXAttribute::selectedTextRange, selected)) !=
        AXError::success) {
        return std::nullopt;
    }
    const auto range = selected.asRange();
    return range ? caretOf(element, *range, unanswered) : std::nullopt;
}

bool isMasked(const AXUIElement& element)
{
    AXValue role;
    const auto is = [&](std::string_view attribute) {
        return element.copyAttributeValue(attribute, role) == AXError::success &&
               role.asString() == AXRole::secureTextField;
    };
    return is(AXAttribute::subrole) || is(AXAttribute::role);
}

}  // namespace

AccessibilityFocusedField::AccessibilityFocusedField(Accessibility& accessibility, Workspace& workspace)
    : accessibility_(accessibility), workspace_(workspace)
{
}

std::optional<AXUIElement> AccessibilityFocusedField::focusedElement() const
{
    AXValue focused;
    if (accessibility_.systemWideElement().copyAttributeValue(AXAttribute::focusedUIElement, focused) !=
        AXError::success) {
        return std::nullopt;
    }
    auto element = focused.asElement();
    if (!element || element->isNull()) {
        return std::nullopt;
    }
    return element;
}

std::optional<std::u16string> AccessibilityFocusedField::textBeforeCaret()
{
    const auto element = focusedElement();
    if (!element || isMasked(*element)) {
        return std::nullopt;
    }
    const auto value = valueOf(*element);
    const auto selection = selectedRange(*element);
    if (!value || !selection || selection->location < 0 ||
        static_cast<std::size_t>(selection->location) > value->size()) {
        return std::nullopt;
    }
    return value->substr(0, static_cast<std::size_t>(selection->location));
}

std::optional<Rect> AccessibilityFocusedField::caretBounds()
{
    const auto element = focusedElement();
    if (!element) {
        return std::nullopt;
    }
    element->setMessagingTimeout(caretMessagingTimeout);
    Unanswered unanswered;
    std::optional<Rect> caret = caretFromSelection(*element, unanswered);
    if (!caret && unanswered.any) {
        // A field that did not answer in time (a browser under load, its
        // page laid out in another process) mostly does a moment later.
        element->setMessagingTimeout(caretRetryMessagingTimeout);
        caret = caretFromSelection(*element, unanswered);
        element->setMessagingTimeout(caretMessagingTimeout);
    }
    return caret;
}

std::optional<Rect> AccessibilityFocusedField::frame()
{
    const auto element = focusedElement();
    if (!element) {
        return std::nullopt;
    }
    AXValue position;
    AXValue size;
    if (element->copyAttributeValue(AXAttribute::position, position) != AXError::success ||
        element->copyAttributeValue(AXAttribute::size, size) != AXError::success) {
        return std::nullopt;
    }
    const auto origin = position.asPoint();
    const auto extent = size.asSize();
    if (!origin || !extent) {
        return std::nullopt;
    }
    return Rect(origin->x, origin->y, extent->width, extent->height);
}

bool AccessibilityFocusedField::isSecret()
{
    const auto element = focusedElement();
    return element && isMasked(*element);
}

bool AccessibilityFocusedField::focusTakesNoTyping()
{
    const auto element = focusedElement();
    AXValue editable;
    return element && element->copyAttributeValue(AXAttribute::editable, editable) == AXError::success &&
           editable.asBool() == false;
}

std::optional<Rect> AccessibilityFocusedField::caretAt(const AXUIElement& element, std::int64_t location)
{
    if (element.isNull() || location < 0) {
        return std::nullopt;
    }
    element.setMessagingTimeout(caretMessagingTimeout);
    Unanswered unanswered;
    return caretOf(element, {location, 0}, unanswered);
}

FocusedField::RemovalResult AccessibilityFocusedField::removeBeforeCaret(std::u16string_view text,
                                                                         const RemovalHooks& hooks)
{
    std::optional<std::string> bundleId;
    if (const auto frontmost = workspace_.frontmostApplication()) {
        bundleId = frontmost->bundleIdentifier;
    }
    // The removal's calls go in one visit to the application's side: each
    // hop there costs a thread wake, which a loaded machine makes dear. The
    // visit owns what it works with; the caller's hooks are reached only
    // while the caller still waits for it.
    struct Visit {
        std::mutex mutex;
        bool callerLeft = false;
        RemovalHooks hooks;
        RemovalResult result;
    };
    auto visit = std::make_shared<Visit>();
    RemovalHooks guarded;
    if (hooks.mayEdit) {
        visit->hooks.mayEdit = hooks.mayEdit;
        guarded.mayEdit = [visit] {
            std::lock_guard lock(visit->mutex);
            return !visit->callerLeft && visit->hooks.mayEdit();
        };
    }
    if (hooks.located) {
        visit->hooks.located = hooks.located;
        guarded.located = [visit](const Rect& caretAfter) {
            std::lock_guard lock(visit->mutex);
            if (!visit->callerLeft) {
                visit->hooks.located(caretAfter);
            }
        };
    }
    const bool ended = accessibility_.runTogether(
        [this, visit, wanted = std::u16string(text), guarded = std::move(guarded), bundleId] {
            RemovalResult result = removeInVisit(wanted, guarded, bundleId);
            std::lock_guard lock(visit->mutex);
            visit->result = std::move(result);
        },
        removalVisitLimit);
    std::lock_guard lock(visit->mutex);
    visit->callerLeft = true;
    if (!ended) {
        // It may yet edit the field: no Delete keys may be aimed at it.
        RemovalResult unfinished;
        unfinished.outcome = Removal::caretMoved;
        return unfinished;
    }
    return std::move(visit->result);
}

FocusedField::RemovalResult
AccessibilityFocusedField::removeInVisit(std::u16string_view text, const RemovalHooks& hooks,
                                         const std::optional<std::string>& bundleId)
{
    RemovalResult result;
    const auto element = focusedElement();
    if (!element) {
        return result;
    }
    element->setMessagingTimeout(removalMessagingTimeout);

    std::optional<AXTextRange> selection;
    std::optional<std::int64_t> caret;
    std::u16string value;
    const auto read = [&] {
        // Read together: one visit to the application's side.
        AXValue currentValue;
        AXValue currentRange;
        AXError valueError = AXError::failure;
        AXError rangeError = AXError::failure;
        element->copyAttributeValues(AXAttribute::value, currentValue, valueError,
                                     AXAttribute::selectedTextRange, currentRange, rangeError);
        const auto currentText = valueError == AXError::success ? currentValue.asString() : std::nullopt;
        if (!currentText) {
            return false;
        }
        auto current = std::optional(text::toUtf16(*currentText));
        selection = rangeError == AXError::success ? currentRange.asRange() : std::nullopt;
        caret.reset();
        if (selection && selection->location >= 0) {
            caret = selection->end();
        }
        value = std::move(*current);
        return true;
    };
    const auto match = [&] { return HostTriggerStrip::matchedTrigger(value, text, caret); };
    if (!read()) {
        return result;
    }
    if (!match()) {
        if (isMasked(*element)) {
            return result;  // its value reads as bullets, not as the text typed
        }
        // The last keys may not have reached the field's text yet: it is
        // read again until it shows them.
        readsBack(settleTimeout, [&] { return read() && match(); });
    }
    const auto found = match();
    if (!found) {
        result.outcome = Removal::notThere;
        return result;
    }
    const HostTriggerStrip::Plan plan = HostTriggerStrip::plan(value, text, caret, bundleId);
    if (plan.primary.kind != HostTriggerStrip::Action::Kind::replaceSelectedRange) {
        return result;  // no offsets to edit by
    }
    if (hooks.mayEdit && !hooks.mayEdit()) {
        result.outcome = Removal::givenUp;
        return result;
    }
    if (hooks.located) {
        if (const auto after = caretAt(*element, plan.primary.location)) {
            hooks.located(*after);
        }
        element->setMessagingTimeout(removalMessagingTimeout);
    }

    const AXError deleted = deleteRange(*element, {plan.primary.location, plan.primary.length});
    if (deleted == AXError::cannotComplete) {
        // The edit may yet land (a BackSpace still on its way): neither the
        // caret may be moved nor Delete keys aimed at the text.
        result.found = found->text;
        result.outcome = Removal::caretMoved;
        return result;
    }
    bool removed = deleted == AXError::success;
    if (!removed && selection) {
        // The range may have been selected before the delete was refused; a
        // Delete key would then take the selection and the text before it.
        element->setAttributeValue(AXAttribute::selectedTextRange, AXValue::range(*selection));
    }
    if (!removed && plan.allowWholeValueFallback) {
        removed = rewriteValue(*element, HostTriggerStrip::removingMatch(value, *found),
                               static_cast<std::int64_t>(found->start));
    }
    if (removed) {
        result.outcome = Removal::removed;
        return result;
    }
    result.found = found->text;
    result.outcome = caretSettles(*element, *found, value) ? Removal::refused : Removal::caretMoved;
    return result;
}

bool AccessibilityFocusedField::insertAtCaret(std::u16string_view text)
{
    const auto element = focusedElement();
    return element && !isMasked(*element) && selectedRange(*element) &&
           element->setAttributeValue(AXAttribute::selectedText, AXValue::string(text::toUtf8(text))) ==
               AXError::success;
}

AXError AccessibilityFocusedField::deleteRange(const AXUIElement& element, const AXTextRange& range)
{
    if (range.length < 1 || range.location < 0) {
        return AXError::failure;
    }
    // The range itself where the element can edit one, with no selection
    // made first: fewer round trips into the application. Its edit may have
    // sent a key still to land, or run out of time while under way.
    const AXError direct = element.replaceRange(range, "");
    if (direct != AXError::attributeUnsupported) {
        return direct == AXError::success || direct == AXError::cannotComplete ? direct : AXError::failure;
    }
    if (element.setAttributeValue(AXAttribute::selectedTextRange, AXValue::range(range)) !=
        AXError::success) {
        return AXError::failure;
    }
    return element.setAttributeValue(AXAttribute::selectedText, AXValue::string("")) == AXError::success
               ? AXError::success
               : AXError::failure;
}

bool AccessibilityFocusedField::rewriteValue(const AXUIElement& element, const std::u16string& value,
                                             std::int64_t caretUTF16)
{
    if (element.setAttributeValue(AXAttribute::value, AXValue::string(text::toUtf8(value))) !=
        AXError::success) {
        return false;
    }
    const auto length = static_cast<std::int64_t>(value.size());
    element.setAttributeValue(AXAttribute::selectedTextRange,
                              AXValue::range({std::clamp<std::int64_t>(caretUTF16, 0, length), 0}));
    return true;
}

bool AccessibilityFocusedField::caretSettles(const AXUIElement& element, const HostTriggerStrip::Match& match,
                                             const std::u16string& value)
{
    const AXTextRange atStart{static_cast<std::int64_t>(match.start), 0};
    const AXTextRange atEnd{static_cast<std::int64_t>(match.start + match.length), 0};
    const auto caretIs = [&element](const AXTextRange& range) {
        return readsBack(settleTimeout,
                         [&] { return selectedRange(element) == std::optional<AXTextRange>(range); });
    };
    // A field that applies selections late (a browser) may still hold one
    // asked for earlier, the text's own for a delete it did not confirm, and
    // apply it amid Delete keys. It applies them in order: once a caret
    // moved to the text's start reads back, none asked for before it is
    // pending, and the one sent to the end after it is the last.
    const bool movable = element.setAttributeValue(AXAttribute::selectedTextRange, AXValue::range(atStart)) ==
                         AXError::success;
    const bool earlierApplied = !movable || caretIs(atStart);
    if (movable) {
        // Also where the person's caret goes back to when this gives up.
        element.setAttributeValue(AXAttribute::selectedTextRange, AXValue::range(atEnd));
    }
    return earlierApplied && caretIs(atEnd) && valueReadsBack(element, value);
}

bool AccessibilityFocusedField::valueReadsBack(const AXUIElement& element, const std::u16string& expected)
{
    const std::u16string plain = text::withPlainSpaces(expected);
    return readsBack(settleTimeout, [&] {
        const auto now = valueOf(element);
        return now && text::withPlainSpaces(*now) == plain;
    });
}

}  // namespace qm
