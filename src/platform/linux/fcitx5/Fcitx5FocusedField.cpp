/*
 * Adapts Fcitx5Keyboard's view of the field fcitx5 is focused on to FocusedField. It reads the
 * text before the caret and edits through the module, and refuses both while secure input is on.
 */
#include "platform/linux/fcitx5/Fcitx5FocusedField.h"

#include <algorithm>

#include "platform/linux/fcitx5/Fcitx5Keyboard.h"

namespace qm {

std::optional<std::u16string> Fcitx5FocusedField::textBeforeCaret()
{
    if (keyboard_.isSecureEventInputEnabled()) {
        return std::nullopt;
    }
    const auto field = keyboard_.fieldText();
    if (!field) {
        return std::nullopt;
    }
    // Cuts the text at the earlier of caret and anchor, so a selection is left out, and clamps it
    // to the text's length: "hello" with caret 5 and anchor 2 gives "he".
    return field->text.substr(0, std::min({field->caret, field->anchor, field->text.size()}));
}

std::optional<Rect> Fcitx5FocusedField::caretBounds()
{
    if (!keyboard_.hasField() || keyboard_.isSecureEventInputEnabled()) {
        return std::nullopt;
    }
    // A unit box at the origin only signals that a field exists.
    return Rect(0, 0, 1, 1);
}

bool Fcitx5FocusedField::isSecret()
{
    return keyboard_.isSecureEventInputEnabled();
}

FocusedField::RemovalResult Fcitx5FocusedField::removeBeforeCaret(std::u16string_view text,
                                                                  const RemovalHooks& hooks)
{
    if (!keyboard_.hasField() || keyboard_.isSecureEventInputEnabled()) {
        return {Removal::unreadable, {}};
    }
    // The hook may veto the edit before anything is sent to the module.
    if (hooks.mayEdit && !hooks.mayEdit()) {
        return {Removal::givenUp, {}};
    }
    switch (keyboard_.removeBeforeCaret(text, editTimeout)) {
    case Fcitx5Keyboard::Removal::removed:
        return {Removal::removed, {}};
    case Fcitx5Keyboard::Removal::notThere:
        return {Removal::notThere, {}};
    case Fcitx5Keyboard::Removal::caretMoved:
        // The caretMoved result carries `text` back to the caller.
        return {Removal::caretMoved, std::u16string(text)};
    case Fcitx5Keyboard::Removal::noAnswer:
        // Delete keys would wait in the module behind its removal, and take
        // more than the trigger should that still go.
        return {Removal::givenUp, {}};
    case Fcitx5Keyboard::Removal::unreadable:
        break;
    }
    // An unreadable answer from the module ends up here.
    return {Removal::unreadable, {}};
}

bool Fcitx5FocusedField::insertAtCaret(std::u16string_view text)
{
    return keyboard_.commit(text);
}

}  // namespace qm
