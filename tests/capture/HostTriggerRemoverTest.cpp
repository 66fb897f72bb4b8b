#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/HostTriggerRemover.h"
#include "platform/accessibility/FocusedField.h"
#include "platform/keyboard/SyntheticEventPoster.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"

namespace qm {
namespace {

// A field whose removal answers as scripted, and whose text before the caret
// reads as scripted afterwards (nothing: the host does not answer).
class ScriptedField final : public FocusedField {
public:
    RemovalResult removal;
    std::optional<std::u16string> before;

    std::optional<std::u16string> textBeforeCaret() override { return before; }
    std::optional<Rect> caretBounds() override { return std::nullopt; }
    std::optional<Rect> frame() override { return std::nullopt; }
    bool isSecret() override { return false; }
    RemovalResult removeBeforeCaret(std::u16string_view, const RemovalHooks&) override { return removal; }
    bool insertAtCaret(std::u16string_view) override { return false; }
};

class NoKeys final : public SyntheticEventPoster {
public:
    void post(KeyEvent) override { ++posted; }
    int posted = 0;
};

// A trigger left in place keeps the key that ended it wherever the caret may
// still be at the trigger's end: a field read back holding it there, or one
// that does not answer at all (Firefox's host stopped right after the Space,
// the caret last asked to the trigger's end). Only a field that reads back
// something else lets the key go.
TEST(HostTriggerRemoverTest, ATriggerLeftInPlaceKeepsItsKeyUnlessTheFieldShowsItGone)
{
    struct Case {
        const char* what;
        FocusedField::Removal outcome;
        std::optional<std::u16string> before;
        bool standsAtCaret;
    };
    const std::vector<Case> cases{
        {"caret unsettled, field reads the trigger", FocusedField::Removal::caretMoved, u"abc //note", true},
        {"caret unsettled, field does not answer", FocusedField::Removal::caretMoved, std::nullopt, true},
        {"caret unsettled, field reads other text", FocusedField::Removal::caretMoved, u"abc //no", false},
        {"not there, field does not answer", FocusedField::Removal::notThere, std::nullopt, true},
        {"not there, field reads other text", FocusedField::Removal::notThere, u"abc", false},
    };
    SimClock clock;
    SimMainLoop loop{clock};
    StandInDesktop standIn(loop);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedField field;
        field.removal = {c.outcome, u"//note"};
        field.before = c.before;
        NoKeys keys;
        const HostTriggerRemover remover(field, standIn.workspace(), keys);
        const HostTriggerRemover::Outcome outcome = remover.remove("//note", 6);
        EXPECT_FALSE(outcome.removed);
        EXPECT_EQ(outcome.standsAtCaret, c.standsAtCaret);
        EXPECT_EQ(keys.posted, 0);
    }
}

// Delete keys for a field the bus cannot edit go to the trigger's window
// alone, all or none: where the window system says that window no longer has
// the keyboard (the person switched, though the workspace may not have heard
// of it yet), none goes, and the removal says the keyboard left, so that no
// capture opens to take the keyboard from the window the person went to.
TEST(HostTriggerRemoverTest, DeleteKeysRefusedByTheWindowSayTheKeyboardLeft)
{
    class Window final : public SyntheticEventPoster {
    public:
        explicit Window(bool hasKeyboard) : hasKeyboard_(hasKeyboard) {}
        void post(KeyEvent) override { ++posted; }
        bool postToWindow(std::uint64_t window, const std::vector<KeyEvent>& events) override
        {
            EXPECT_EQ(window, 42u);
            if (hasKeyboard_) {
                posted += static_cast<int>(events.size());
            }
            return hasKeyboard_;
        }
        int posted = 0;

    private:
        bool hasKeyboard_;
    };
    struct Case {
        const char* what;
        FocusedField::Removal outcome;
        bool hasKeyboard;
    };
    const std::vector<Case> cases{
        {"unreadable field, window has the keyboard", FocusedField::Removal::unreadable, true},
        {"unreadable field, keyboard left", FocusedField::Removal::unreadable, false},
        {"refused edit, window has the keyboard", FocusedField::Removal::refused, true},
        {"refused edit, keyboard left", FocusedField::Removal::refused, false},
    };
    SimClock clock;
    SimMainLoop loop{clock};
    StandInDesktop standIn(loop);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedField field;
        field.removal = {c.outcome, u"//note"};
        // Not read back: the host does not answer after the keys.
        field.before = std::nullopt;
        Window keys(c.hasKeyboard);
        const HostTriggerRemover remover(field, standIn.workspace(), keys);
        const HostTriggerRemover::Outcome outcome = remover.remove("//note", 6, {}, {}, {}, 42);
        EXPECT_EQ(outcome.removed, c.hasKeyboard);
        EXPECT_EQ(outcome.keyboardLeft, !c.hasKeyboard);
        EXPECT_EQ(outcome.standsAtCaret, !c.hasKeyboard);
        EXPECT_EQ(keys.posted, c.hasKeyboard ? 12 : 0);
    }
}

}  // namespace
}  // namespace qm
