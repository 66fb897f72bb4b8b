#include "capture/HostTriggerRemover.h"

#include <algorithm>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/SyntheticEventPoster.h"
#include "platform/workspace/Workspace.h"

namespace qm {

HostTriggerRemover::HostTriggerRemover(FocusedField& field, Workspace& workspace,
                                       SyntheticEventPoster& eventPoster)
    : field_(field), workspace_(workspace), eventPoster_(eventPoster)
{
}

HostTriggerRemover::Outcome HostTriggerRemover::remove(const std::string& triggerBody,
                                                       int documentTriggerLength, const Located& located,
                                                       const CaptureKeyBacklog::Delivered& delivered,
                                                       const Proceed& proceed, std::uint64_t window) const
{
    const std::string deliveredText = text::toUtf8(delivered.text);
    FocusedField::RemovalHooks hooks;
    hooks.mayEdit = [&proceed] { return mayEdit(proceed); };
    hooks.located = located;
    const FocusedField::RemovalResult result =
        field_.removeBeforeCaret(text::toUtf16(triggerBody + deliveredText), hooks);
    // Left in place untouched: the field, as last read, had the trigger before its caret (or could not tell).
    const Outcome untouched{false, true};
    switch (result.outcome) {
    case FocusedField::Removal::removed:
        Log::log(fmt::format("🧹 CaptureRouter: Stripped trigger via AX ('{}')", triggerBody));
        return {true, false};
    case FocusedField::Removal::givenUp:
        return untouched;
    case FocusedField::Removal::refused:
        return backspaceOverRefused(result.found, proceed, window);
    case FocusedField::Removal::caretMoved:
        Log::log("🧹 CaptureRouter: Caret not alone at the trigger's end — trigger left in place");
        return {false, standsAtCaret(triggerBody)};
    case FocusedField::Removal::notThere:
        // Delete keys at the caret would take text that is not the trigger.
        Log::log(
            "🧹 CaptureRouter: The field's text does not hold the trigger before the caret — trigger "
            "left in place");
        return {false, standsAtCaret(triggerBody)};
    case FocusedField::Removal::unreadable:
        break;
    }
    if (field_.focusTakesNoTyping()) {
        // The trigger never reached a field: a Delete key there may be a
        // command (back in a browser's history, a deleted file).
        Log::log("🧹 CaptureRouter: The focus is on no text field — no backspaces posted");
        return {false, false};
    }
    if (delivered.unknown) {
        // A key did something in the field that cannot be counted (a Return,
        // a Tab, a shortcut): a Delete key might take what the person wrote.
        Log::log("🧹 CaptureRouter: AX strip unavailable and keys reached the field that cannot be "
                 "counted — trigger left in place");
        return {false, false};
    }
    if (!mayEdit(proceed)) {
        return untouched;
    }
    const int count = documentTriggerLength + static_cast<int>(text::graphemeCount(deliveredText));
    Log::log(fmt::format("🧹 CaptureRouter: AX strip unavailable — posting {} backspaces", count));
    return postBackspaces(count, window) ? Outcome{true, false} : Outcome{false, true, true};
}

bool HostTriggerRemover::standsAtCaret(const std::string& triggerBody) const
{
    const std::optional<std::u16string> before = field_.textBeforeCaret();
    // A field that does not answer now (its host hung right after the key)
    // kept its caret where the removal last asked, at the trigger's end: the
    // key the person typed there goes back there rather than being lost.
    return !before ||
           text::withPlainSpaces(*before).ends_with(text::withPlainSpaces(text::toUtf16(triggerBody)));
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

HostTriggerRemover::Outcome HostTriggerRemover::backspaceOverRefused(const std::u16string& found,
                                                                     const Proceed& proceed,
                                                                     std::uint64_t window) const
{
    // The field showed the trigger alone before its caret.
    const Outcome untouched{false, true};
    if (!mayEdit(proceed)) {
        return untouched;
    }
    const std::optional<std::u16string> before = field_.textBeforeCaret();
    const auto count = static_cast<int>(text::graphemeCount(text::toUtf8(found)));
    Log::log(fmt::format("🧹 CaptureRouter: AX strip refused — posting {} backspaces", count));
    if (!postBackspaces(count, window)) {
        return {false, true, true};
    }
    if (before && before->ends_with(found)) {
        const std::u16string expected =
            text::withPlainSpaces(before->substr(0, before->size() - found.size()));
        const auto deadline = std::chrono::steady_clock::now() + backspacesReadBackTimeout;
        for (;;) {
            const auto now = field_.textBeforeCaret();
            if (now && text::withPlainSpaces(*now) == expected) {
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                Log::log("🧹 CaptureRouter: The field does not read back without the trigger after the "
                         "backspaces");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return {true, false};
}

bool HostTriggerRemover::postBackspaces(int count, std::uint64_t window) const
{
    count = std::clamp(count, 0, maxBackspaces);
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

}  // namespace qm
