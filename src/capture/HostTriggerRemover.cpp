#include "capture/HostTriggerRemover.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/Log.h"
#include "base/Text.h"
#include "capture/HostTriggerStrip.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXRole.h"
#include "platform/accessibility/AXValue.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/SyntheticEventPoster.h"
#include "platform/workspace/Workspace.h"

namespace qm {

namespace {

// A browser's editable text keeps a space it would otherwise collapse (one
// our Delete keys left last) as a no-break space: the same text to the person.
std::string withPlainSpaces(std::string text)
{
    constexpr std::string_view noBreakSpace = "\u00A0";
    for (auto at = text.find(noBreakSpace); at != std::string::npos; at = text.find(noBreakSpace, at)) {
        text.replace(at, noBreakSpace.size(), " ");
    }
    return text;
}

}  // namespace

HostTriggerRemover::HostTriggerRemover(Accessibility& accessibility, Workspace& workspace,
                                       SyntheticEventPoster& eventPoster)
    : accessibility_(accessibility), workspace_(workspace), eventPoster_(eventPoster)
{
}

bool HostTriggerRemover::remove(const std::string& triggerBody, int documentTriggerLength,
                                const Located& located, const CaptureKeyBacklog::Delivered& delivered,
                                const Proceed& proceed, std::uint64_t window) const
{
    const std::string deliveredText = text::toUtf8(delivered.text);
    const Attempt attempt =
        stripThroughAccessibility(triggerBody, triggerBody + deliveredText, located, proceed);
    switch (attempt.outcome) {
    case Attempt::Outcome::stripped:
        return true;
    case Attempt::Outcome::givenUp:
        return false;
    case Attempt::Outcome::refused:
        return backspaceOverReadTrigger(attempt, proceed, window);
    case Attempt::Outcome::notFound:
        // Delete keys at the caret would take text that is not the trigger.
        Log::log(
            "🧹 CaptureRouter: The field's text does not hold the trigger before the caret — trigger "
            "left in place");
        return false;
    case Attempt::Outcome::unreadable:
        break;
    }
    if (delivered.unknown) {
        // A key did something in the field that cannot be counted (a Return,
        // a Tab, a shortcut): a Delete key might take what the person wrote.
        Log::log("🧹 CaptureRouter: AX strip unavailable and keys reached the field that cannot be "
                 "counted — trigger left in place");
        return false;
    }
    if (!mayEdit(proceed)) {
        return false;
    }
    const int count = documentTriggerLength + static_cast<int>(text::graphemeCount(deliveredText));
    Log::log(fmt::format("🧹 CaptureRouter: AX strip unavailable — posting {} backspaces", count));
    return postBackspaces(count, window);
}

bool HostTriggerRemover::mayEdit(const Proceed& proceed)
{
    if (!proceed || proceed()) {
        return true;
    }
    Log::log("🧹 CaptureRouter: Trigger removal given up (the host did not answer in time, or the keyboard "
             "went to another window) — trigger left in place");
    return false;
}

HostTriggerRemover::Attempt HostTriggerRemover::stripThroughAccessibility(const std::string& triggerBody,
                                                                          const std::string& inField,
                                                                          const Located& located,
                                                                          const Proceed& proceed) const
{
    Attempt attempt;
    AXValue focused;
    if (accessibility_.systemWideElement().copyAttributeValue(AXAttribute::focusedUIElement, focused) !=
        AXError::success) {
        return attempt;
    }
    const auto element = focused.asElement();
    if (!element || element->isNull()) {
        return attempt;
    }
    element->setMessagingTimeout(messagingTimeout);

    std::optional<std::string> bundleId;
    if (const auto frontmost = workspace_.frontmostApplication()) {
        bundleId = frontmost->bundleIdentifier;
    }
    const std::u16string body = text::toUtf16(inField);
    std::optional<AXTextRange> selection;
    std::optional<std::int64_t> caret;
    std::u16string value;
    HostTriggerStrip::Plan plan;
    const auto read = [&] {
        AXValue current;
        if (element->copyAttributeValue(AXAttribute::value, current) != AXError::success) {
            return false;
        }
        const auto valueText = current.asString();
        if (!valueText) {
            return false;
        }
        selection = selectedUTF16Range(*element);
        caret.reset();
        if (selection && selection->location >= 0) {
            caret = selection->end();
        }
        value = text::toUtf16(*valueText);
        plan = HostTriggerStrip::plan(value, body, caret, bundleId);
        return true;
    };
    const auto holdsTrigger = [&] {
        return HostTriggerStrip::matchedTrigger(value, body, caret).has_value();
    };
    if (!read()) {
        return attempt;
    }
    if (!holdsTrigger()) {
        if (isMasked(*element)) {
            return attempt;  // its value reads as bullets, not as the text typed
        }
        // The last keys (the trigger's own, or those that beat the keyboard's
        // hold) may not have reached the field's text yet: it is read again
        // until it shows them.
        readsBack(selectionSettleTimeout, [&] { return read() && holdsTrigger(); });
    }
    if (!holdsTrigger()) {
        attempt.outcome = Attempt::Outcome::notFound;
        return attempt;
    }
    if (plan.primary.kind != HostTriggerStrip::Action::Kind::replaceSelectedRange) {
        return attempt;
    }
    if (!mayEdit(proceed)) {
        attempt.outcome = Attempt::Outcome::givenUp;
        return attempt;
    }
    if (located) {
        located(*element, plan.primary.location);
    }

    bool stripped = applySelectedTextDelete(plan.primary.location, plan.primary.length, *element);
    if (!stripped && selection) {
        // The range may have been selected before the delete was refused; a
        // Delete key would then take the selection and the user's text before it.
        element->setAttributeValue(AXAttribute::selectedTextRange, AXValue::range(*selection));
    }
    const auto match = HostTriggerStrip::matchedTrigger(value, body, caret);
    if (!stripped && plan.allowWholeValueFallback && match) {
        const std::string rewritten = text::toUtf8(HostTriggerStrip::removingMatch(value, *match));
        stripped = applyAXValue(rewritten, static_cast<std::int64_t>(match->start), *element);
    }
    if (stripped) {
        Log::log(fmt::format("🧹 CaptureRouter: Stripped trigger via AX ('{}')", triggerBody));
        attempt.outcome = Attempt::Outcome::stripped;
        return attempt;
    }
    if (!match) {
        return attempt;
    }
    attempt.outcome = Attempt::Outcome::refused;
    attempt.element = *element;
    attempt.value = value;
    attempt.match = *match;
    return attempt;
}

bool HostTriggerRemover::backspaceOverReadTrigger(const Attempt& attempt, const Proceed& proceed,
                                                  std::uint64_t window) const
{
    const AXUIElement& element = *attempt.element;
    const HostTriggerStrip::Match& match = *attempt.match;
    const std::string before = text::toUtf8(attempt.value);
    // Delete keys take what lies before the caret, or a selection: only with
    // the caret alone at the trigger's end, in the text as read, do they take
    // the trigger and no more.
    if (!caretSettles(element, match) || !valueReadsBack(element, before)) {
        Log::log("🧹 CaptureRouter: Caret not alone at the trigger's end — trigger left in place");
        return false;
    }
    if (!mayEdit(proceed)) {
        return false;
    }
    const auto count = static_cast<int>(text::graphemeCount(text::toUtf8(match.text)));
    Log::log(fmt::format("🧹 CaptureRouter: AX strip refused — posting {} backspaces", count));
    if (!postBackspaces(count, window)) {
        return false;
    }
    if (!valueReadsBack(element, text::toUtf8(HostTriggerStrip::removingMatch(attempt.value, match)))) {
        Log::log("🧹 CaptureRouter: The field does not read back without the trigger after the backspaces");
    }
    return true;
}

bool HostTriggerRemover::isMasked(const AXUIElement& element)
{
    AXValue subrole;
    return element.copyAttributeValue(AXAttribute::subrole, subrole) == AXError::success &&
           subrole.asString() == AXRole::secureTextField;
}

bool HostTriggerRemover::caretSettles(const AXUIElement& element, const HostTriggerStrip::Match& match)
{
    const AXTextRange atStart{static_cast<std::int64_t>(match.start), 0};
    const AXTextRange atEnd{static_cast<std::int64_t>(match.start + match.length), 0};
    const auto caretIs = [&element](const AXTextRange& range) {
        return readsBack(selectionSettleTimeout,
                         [&] { return selectedUTF16Range(element) == std::optional<AXTextRange>(range); });
    };
    // A field that applies selections late (a browser) may still hold one
    // asked for earlier, the trigger's own for a delete it did not confirm,
    // and apply it amid the keys. It applies them in order: once a caret
    // moved to the trigger's start reads back, none asked for before it is
    // pending, and the one sent to the end after it is the last.
    const bool movable = element.setAttributeValue(AXAttribute::selectedTextRange, AXValue::range(atStart)) ==
                         AXError::success;
    const bool earlierApplied = !movable || caretIs(atStart);
    if (movable) {
        // Also where the person's caret goes back to when this gives up.
        element.setAttributeValue(AXAttribute::selectedTextRange, AXValue::range(atEnd));
    }
    return earlierApplied && caretIs(atEnd);
}

bool HostTriggerRemover::valueReadsBack(const AXUIElement& element, const std::string& expected)
{
    return readsBack(selectionSettleTimeout, [&] {
        AXValue now;
        if (element.copyAttributeValue(AXAttribute::value, now) != AXError::success) {
            return false;
        }
        const std::optional<std::string> text = now.asString();
        return text && withPlainSpaces(*text) == withPlainSpaces(expected);
    });
}

bool HostTriggerRemover::readsBack(std::chrono::milliseconds timeout, const std::function<bool()>& check)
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

bool HostTriggerRemover::postBackspaces(int documentTriggerLength, std::uint64_t window) const
{
    const int count = std::clamp(documentTriggerLength, 0, maxBackspaces);
    if (count == 0) {
        return true;
    }
    std::vector<KeyEvent> keys;
    for (int i = 0; i < count; ++i) {
        keys.push_back(
            KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::deleteKey, true));
        keys.push_back(
            KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::deleteKey, false));
    }
    // One burst for the window that holds the trigger: keys sent one by one
    // would follow the person to the window they switched to meanwhile and
    // delete their text there.
    if (!eventPoster_.postToWindow(window != 0 ? window : workspace_.frontmostWindowIdentifier(), keys)) {
        Log::log("🧹 CaptureRouter: The keyboard went to another window before the backspaces — trigger "
                 "left in place");
        return false;
    }
    // Posted keys may still be on their way (on X11 each waits behind the
    // keyboard's grab for its thread), and the overlay takes the keyboard
    // once the removal is over: a Delete key arriving after that would go
    // to the overlay, and leave part of the trigger in the field.
    if (!eventPoster_.awaitKeysSeen(keysDeliveredTimeout)) {
        Log::log("🧹 CaptureRouter: The backspaces had not all reached the field in time");
    }
    return true;
}

std::optional<AXTextRange> HostTriggerRemover::selectedUTF16Range(const AXUIElement& element)
{
    AXValue range;
    if (element.copyAttributeValue(AXAttribute::selectedTextRange, range) != AXError::success) {
        return std::nullopt;
    }
    return range.asRange();
}

bool HostTriggerRemover::applySelectedTextDelete(std::int64_t location, std::int64_t length,
                                                 const AXUIElement& element)
{
    if (length < 1 || location < 0) {
        return false;
    }
    // The range itself where the element can edit one, with no selection
    // made first: fewer round trips into the application.
    const AXError direct = element.replaceRange({location, length}, "");
    if (direct != AXError::attributeUnsupported) {
        return direct == AXError::success;
    }
    if (element.setAttributeValue(AXAttribute::selectedTextRange, AXValue::range({location, length})) !=
        AXError::success) {
        return false;
    }
    return element.setAttributeValue(AXAttribute::selectedText, AXValue::string("")) == AXError::success;
}

bool HostTriggerRemover::applyAXValue(const std::string& value, std::int64_t caretUTF16,
                                      const AXUIElement& element)
{
    if (element.setAttributeValue(AXAttribute::value, AXValue::string(value)) != AXError::success) {
        return false;
    }
    const auto length = static_cast<std::int64_t>(text::utf16Length(value));
    element.setAttributeValue(AXAttribute::selectedTextRange,
                              AXValue::range({std::clamp<std::int64_t>(caretUTF16, 0, length), 0}));
    return true;
}

}  // namespace qm
