#pragma once

#include <chrono>

#include "platform/accessibility/FocusedField.h"
#include "platform/linux/fcitx5/Fcitx5Wire.h"

namespace qm {

class Fcitx5Keyboard;

// The focused field on KDE Plasma and wlroots desktops: the field fcitx5
// types into, whichever application holds it, from what the module told
// (its surrounding text, UTF-16 here) and edited as the input method edits
// it: a deletion before the caret, which the module makes only once the
// field's own text shows `text` there (so it never overtakes the keys on
// their way), and text committed. The module has no caret box to tell (the
// compositor places its panel): the caret's bounds are a point at the
// origin while a field is focused, which tells the faces drawn at the caret
// (the capture, the suggestions) that there is one. A password field is
// never read or edited.
class Fcitx5FocusedField final : public FocusedField {
public:
    // The longest a removal waits for the module's answer, which comes by
    // the end of its own wait for the field to show the text: the module
    // may still edit the field until then, so nothing else is tried before.
    static constexpr std::chrono::milliseconds editTimeout{Fcitx5Wire::removalWaitMs + 2500};

    // `keyboard` must outlive the field.
    explicit Fcitx5FocusedField(Fcitx5Keyboard& keyboard) : keyboard_(keyboard) {}

    std::optional<std::u16string> textBeforeCaret() override;
    std::optional<Rect> caretBounds() override;
    std::optional<Rect> frame() override { return std::nullopt; }
    bool isSecret() override;
    RemovalResult removeBeforeCaret(std::u16string_view text, const RemovalHooks& hooks = {}) override;
    bool insertAtCaret(std::u16string_view text) override;

private:
    Fcitx5Keyboard& keyboard_;
};

}  // namespace qm
