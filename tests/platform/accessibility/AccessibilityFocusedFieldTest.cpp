// The focused field through Accessibility, on the stand-in desktop: what each
// removal ends in, and the reads and the insertion the inserters use.

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/accessibility/AccessibilityFocusedField.h"
#include "platform/sim/accessibility/SimTextFieldSpec.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"

namespace qm {
namespace {

using Removal = FocusedField::Removal;

class AccessibilityFocusedFieldTest : public ::testing::Test {
protected:
    AccessibilityFocusedFieldTest()
    {
        desktop.trust().setTrusted(true);
        editor.activate();
    }

    SimTextField addField(const std::string& value, bool secure = false)
    {
        SimTextFieldSpec spec;
        spec.value = value;
        spec.kind = secure ? SimTextKind::secure : SimTextKind::singleLine;
        SimTextField added = editor.addWindow("Draft", Rect(0, 25, 800, 600)).addTextField(spec);
        added.focus();
        return added;
    }

    SimClock clock;
    SimMainLoop loop{clock};
    StandInDesktop desktop{loop};
    SimApplication editor = desktop.addApplication("com.example.editor", "Editor");
    AccessibilityFocusedField field{desktop.accessibility(), desktop.workspace()};
};

struct RemovalCase {
    const char* name;
    std::string value;
    std::u16string text;
    std::function<void(SimTextField&, StandInDesktop&)> setUp;  // may be empty
    bool mayEdit;
    Removal outcome;
    std::string after;     // the field's text afterwards
    std::u16string found;  // what the field shows where it refused
};

TEST_F(AccessibilityFocusedFieldTest, ARemovalEndsAsTheFieldAllows)
{
    const auto refuse = [](SimTextField& host, StandInDesktop&) { host.refuseWrites(); };
    const RemovalCase cases[] = {
        {"removed", "buy //note", u"//note", {}, true, Removal::removed, "buy ", {}},
        {"é before the text", "café //note", u"//note", {}, true, Removal::removed, "café ", {}},
        {"an emoji before the text",
         "h\U0001F44D //note",
         u"//note",
         {},
         true,
         Removal::removed,
         "h\U0001F44D ",
         {}},
        {"in another case", "Buy //Note", u"//note", {}, true, Removal::removed, "Buy ", {}},
        {"with the space that ended it", "buy //note ", u"//note", {}, true, Removal::removed, "buy ", {}},
        {"refused, the caret alone at its end", "buy //note", u"//note", refuse, true, Removal::refused,
         "buy //note", u"//note"},
        {"refused, the caret elsewhere", "a //note", u"//note",
         [](SimTextField& host, StandInDesktop&) {
             host.select({1, 0});
             host.refuseWrites();
         },
         true, Removal::caretMoved, "a //note", u"//note"},
        {"not there", "buy milk", u"//note", {}, true, Removal::notThere, "buy milk", {}},
        {"a password field", "//note", u"//note", {}, true, Removal::unreadable, "//note", {}},
        {"Accessibility turned off",
         "buy //note",
         u"//note",
         [](SimTextField&, StandInDesktop& d) { d.trust().setTrusted(false); },
         true,
         Removal::unreadable,
         "buy //note",
         {}},
        {"the caller gives up", "buy //note", u"//note", {}, false, Removal::givenUp, "buy //note", {}},
    };
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.trust().setTrusted(true);
        const bool password = std::string(c.name) == "a password field";
        SimTextField host = addField(c.value, password);
        if (c.setUp) {
            c.setUp(host, desktop);
        }
        FocusedField::RemovalHooks hooks;
        hooks.mayEdit = [&c] { return c.mayEdit; };
        const FocusedField::RemovalResult result = field.removeBeforeCaret(c.text, hooks);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.found, c.found);
        EXPECT_EQ(host.value(), c.after);
        EXPECT_EQ(field.isSecret(), password && c.outcome == Removal::unreadable);
    }
}

// Told ahead where the caret goes: where the removed text began.
TEST_F(AccessibilityFocusedFieldTest, ARemovalTellsWhereTheCaretWillBeBeforeTheEdit)
{
    SimTextField host = addField("buy //note");
    const auto expected = AccessibilityFocusedField::caretAt(host.axElement(), 4);
    ASSERT_TRUE(expected);
    std::optional<Rect> told;
    std::string valueWhenTold;
    FocusedField::RemovalHooks hooks;
    hooks.located = [&](const Rect& at) {
        told = at;
        valueWhenTold = host.value();
    };
    EXPECT_EQ(field.removeBeforeCaret(u"//note", hooks).outcome, Removal::removed);
    EXPECT_EQ(told, expected);
    EXPECT_EQ(valueWhenTold, "buy //note");
}

TEST_F(AccessibilityFocusedFieldTest, ReadsTheTextBeforeTheCaretAndInsertsInPlaceOfTheSelection)
{
    SimTextField host = addField("h\U0001F44D milk later");
    host.select({3, 5});  // "\U0001F44D" is two units: the selection is " milk"
    EXPECT_EQ(field.textBeforeCaret(), std::optional<std::u16string>(u"h\U0001F44D"));
    EXPECT_TRUE(field.caretBounds().has_value());
    EXPECT_EQ(field.frame(), std::optional<Rect>(Rect(100, 100, 400, 22)));
    EXPECT_TRUE(field.insertAtCaret(u" tea"));
    EXPECT_EQ(host.value(), "h\U0001F44D tea later");

    host.refuseWrites();
    EXPECT_FALSE(field.insertAtCaret(u"x"));
    EXPECT_EQ(host.value(), "h\U0001F44D tea later");

    SimTextField secret = addField("hunter2", true);
    EXPECT_TRUE(field.isSecret());
    EXPECT_EQ(field.textBeforeCaret(), std::nullopt);
    EXPECT_FALSE(field.insertAtCaret(u"x"));
    EXPECT_EQ(secret.value(), "hunter2");
}

}  // namespace
}  // namespace qm
