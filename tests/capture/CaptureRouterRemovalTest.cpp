/*
 * Types a trigger and its ending Space into a host field under different Accessibility write
 * refusals and field contents, then checks that the field is back to its starting value and caret.
 * It also checks which removal route was taken, through the router's log line and the count of
 * synthetic Delete keys that reached the host. Further tests use CaptureRouterRig's write filter,
 * held Accessibility reads, clock and gated poster to check four more things: the exact order of
 * Accessibility writes, that a field no longer holding the trigger before its caret loses nothing,
 * that a removal that gives up retypes the swallowed Space once, and the cap on Delete keys.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "capture/CaptureRouterRig.h"
#include "capture/CaptureTriggerTransition.h"
#include "platform/runtime/ThreadName.h"
#include "platform/sim/accessibility/SimTextField.h"

namespace qm::test {
namespace {

// No write is refused, so the removal can delete the trigger's range through Accessibility.
const std::vector<std::string> kNothingRefused;
// Every write the removal could make is refused, so only Delete keys are left to it.
const std::vector<std::string> kEverythingRefused{"AXSelectedTextRange", "AXSelectedText", "AXValue"};
// Only the replacement write is refused; selecting and rewriting the whole value still work.
const std::vector<std::string> kReplacementRefused{"AXSelectedText"};

// The removal route a case must show, told apart by log line and Delete-key count.
enum class Removal {
    accessibility,
    keysOverTheTextRead,  // the field read back holding the trigger, took no edit
    blindKeys,            // the field gave no text that holds the trigger
};

struct RemovalCase {
    const char* name;
    const char* bundleId;
    SimTextKind kind;
    const char* initialValue;
    std::optional<std::int64_t> initialCaret;  // absent: at the end
    const char* typed;                         // ended by Space
    // Attributes whose writes the filter refuses from before the trigger is typed.
    std::vector<std::string> refused;
    const char* expectedValue;
    std::int64_t expectedCaret;
    Removal removal;
};

// GoogleTest prints a parameter through this overload, so failures name the case instead of
// dumping its fields.
void PrintTo(const RemovalCase& c, std::ostream* os)
{
    *os << c.name;
}

class CaptureRouterRemovalTest : public CaptureRouterRig,
                                 public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(CaptureRouterRemovalTest, RemovesExactlyTheTrigger)
{
    const auto& c = GetParam();
    // Each case has its own host application, so a case can use a host bundle other than the rig's
    // editor.
    SimApplication host = desktop.addApplication(c.bundleId, "Host");
    SimElement hostWindow = host.addWindow("Doc", Rect(0, 25, 900, 700));
    SimTextFieldSpec spec;
    spec.kind = c.kind;
    spec.value = c.initialValue;
    // Same heights as the rig's addField: 80 for a multi-line field, 22 otherwise.
    spec.frame = Rect(100, 100, 500, c.kind == SimTextKind::multiLine ? 80 : 22);
    SimTextField field = hostWindow.addTextField(spec);
    host.activate();
    field.focus();
    // Activation and focus are taken in by the main loop before the caret is moved.
    loop.runUntilIdle();
    // With no caret given, the caret stays at the end of the initial value.
    if (c.initialCaret) {
        field.select({*c.initialCaret, 0});
    }
    for (const auto& attribute : c.refused) {
        accessibility->refuseWrites(attribute);
    }
    // Delete keys are gone from the field when capture mode opens only if
    // the removal waited for them.
    poster.holdUntilAwaited();

    // Capture starts here so the log counts below see only this trigger's removal.
    Log::Capture log;
    desktop.keyboard().type(c.typed);
    desktop.keyboard().press("space");
    // Asserted, not expected: the value checks mean nothing if capture never opened.
    ASSERT_TRUE(waitForCaptureMode());

    // The trigger goes and the caret returns to where the trigger began, e.g. "buy milk " with the
    // caret at 9 becomes "buy milk //note" with the caret at 15, and is then cut back to the caret
    // at 9.
    EXPECT_EQ(field.value(), c.expectedValue);
    EXPECT_EQ(field.selectedRange(), (AXTextRange{c.expectedCaret, 0}));
    // The six characters of "//note"; the Space is swallowed by the rig's tap, so it needs no
    // Delete key.
    const std::size_t triggerLength = 6;
    switch (c.removal) {
    case Removal::accessibility:
        // Exactly one Accessibility strip, and no key at all reaches the host.
        EXPECT_EQ(log.count("🧹 CaptureRouter: Stripped trigger via AX ('//note')"), 1u);
        EXPECT_EQ(syntheticDeleteKeyDowns(), 0u);
        break;
    case Removal::keysOverTheTextRead:
        // The text read back held the trigger but no write was taken, so one Delete key per
        // trigger character is posted.
        EXPECT_EQ(log.count("🧹 CaptureRouter: AX strip refused — posting 6 backspaces"), 1u);
        EXPECT_EQ(syntheticDeleteKeyDowns(), triggerLength);
        break;
    case Removal::blindKeys:
        // No readable text held the trigger, so the keys are posted without checking against the
        // text.
        EXPECT_EQ(log.count("🧹 CaptureRouter: AX strip unavailable — posting 6 backspaces"), 1u);
        EXPECT_EQ(syntheticDeleteKeyDowns(), triggerLength);
        break;
    }
}

// Cases cover a range delete at the end and in the middle, a whole-value rewrite, fallbacks to
// Delete keys for a structured editor, a multi-line value and all writes refused, values holding
// special characters, and a secure field whose value reads as empty with the caret at 0. The
// lambda names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureRouterRemovalTest,
    ::testing::Values(
        RemovalCase{"RangeDelete", "com.example.text", SimTextKind::singleLine, "buy milk ", std::nullopt,
                    "//note", kNothingRefused, "buy milk ", 9, Removal::accessibility},
        RemovalCase{"RangeDeleteInTheMiddle", "com.example.text", SimTextKind::singleLine, "buy  milk", 4,
                    "//note", kNothingRefused, "buy  milk", 4, Removal::accessibility},
        // The caret goes where the trigger was, not to the end of the value.
        RemovalCase{"WholeValueRewrite", "com.example.text", SimTextKind::singleLine, "buy  milk", 4,
                    "//note", kReplacementRefused, "buy  milk", 4, Removal::accessibility},
        RemovalCase{"WholeValueRewriteAtTheEnd", "com.example.text", SimTextKind::singleLine, "tea ",
                    std::nullopt, "//note", kReplacementRefused, "tea ", 4, Removal::accessibility},
        // A structured editor gets no rewrite; the selection made for the refused
        // delete is put back so the Delete keys take only the trigger.
        RemovalCase{"StructuredEditorFallsBackToDeleteKeys", "md.obsidian", SimTextKind::multiLine,
                    "buy  milk", 4, "//note", kReplacementRefused, "buy  milk", 4,
                    Removal::keysOverTheTextRead},
        RemovalCase{"MultiLineValueFallsBackToDeleteKeys", "com.example.text", SimTextKind::multiLine,
                    "a\nb\nc ", std::nullopt, "//note", kReplacementRefused, "a\nb\nc ", 6,
                    Removal::keysOverTheTextRead},
        RemovalCase{"EverythingRefused", "com.example.text", SimTextKind::singleLine, "keep ", std::nullopt,
                    "//note", kEverythingRefused, "keep ", 5, Removal::keysOverTheTextRead},
        RemovalCase{"EmojiBeforeByRange", "com.example.text", SimTextKind::singleLine, "\xF0\x9F\x98\x80",
                    std::nullopt, "//note", kNothingRefused, "\xF0\x9F\x98\x80", 2, Removal::accessibility},
        RemovalCase{"EmojiBeforeByDeleteKeys", "com.example.text", SimTextKind::singleLine,
                    "\xF0\x9F\x98\x80", std::nullopt, "//note", kEverythingRefused, "\xF0\x9F\x98\x80", 2,
                    Removal::keysOverTheTextRead},
        RemovalCase{"FormatControlMeansDeleteKeys", "com.example.text", SimTextKind::singleLine,
                    "a\xE2\x80\x8B", std::nullopt, "//note", kNothingRefused, "a\xE2\x80\x8B", 2,
                    Removal::blindKeys},
        RemovalCase{"JoinerAfterTheTriggerMeansDeleteKeys", "com.example.text", SimTextKind::singleLine,
                    "x \xE2\x81\xA0y", 2, "//note", kNothingRefused, "x \xE2\x81\xA0y", 2,
                    Removal::blindKeys},
        RemovalCase{"UnreadablePasswordValueMeansDeleteKeys", "com.example.text", SimTextKind::secure, "",
                    std::nullopt, "//note", kNothingRefused, "", 0, Removal::blindKeys}),
    [](const auto& info) { return std::string(info.param.name); });

// An allowed range delete writes exactly the selection and then the replacement, with no value
// rewrite and no caret write after it.
TEST_F(CaptureRouterRig, RangeDeleteMakesNoOtherWrite)
{
    SimTextField field = addField("see ");
    field.focus();
    desktop.keyboard().type("//note ");
    ASSERT_TRUE(waitForCaptureMode());
    EXPECT_EQ(accessibility->writes(), (std::vector<std::string>{"AXSelectedTextRange", "AXSelectedText"}));
}

// The filter lists refused attempts too. The expected order is: select the trigger, the refused
// replacement, the selection put back, the whole-value rewrite, and the caret set last.
TEST_F(CaptureRouterRig, RefusedReplacementPutsTheSelectionBackBeforeRewriting)
{
    accessibility->refuseWrites("AXSelectedText");
    SimTextField field = addField("see ");
    field.focus();
    desktop.keyboard().type("//note ");
    ASSERT_TRUE(waitForCaptureMode());
    EXPECT_EQ(accessibility->writes(),
              (std::vector<std::string>{"AXSelectedTextRange", "AXSelectedText", "AXSelectedTextRange",
                                        "AXValue", "AXSelectedTextRange"}));
    EXPECT_EQ(field.value(), "see ");
}

// The field reads back without the trigger before its caret when the removal
// looks (keys reached it after the trigger, the caret went elsewhere): Delete
// keys at the caret would take the person's text, so nothing is removed.
TEST_F(CaptureRouterRig, AFieldThatNoLongerHoldsTheTriggerBeforeItsCaretLosesNothing)
{
    struct Case {
        const char* name;
        const char* value;  // as the removal reads it
        std::int64_t caret;
    };
    // The first case reads back with keys typed after the trigger, with the caret at the end (17).
    // The second has the caret at 3, before the trigger.
    for (const Case& c : {Case{"keys after the trigger", "buy milk //noteok", 17},
                          Case{"the caret moved back", "buy //note milk", 3}}) {
        SCOPED_TRACE(c.name);
        SimTextField field = addField("buy milk ");
        field.focus();
        // Baselines, because fields, captures and Delete keys add up across loop iterations.
        const std::size_t opened = enteredTargets().size();
        const std::size_t deletes = syntheticDeleteKeyDowns();
        // Reads made on the transition queue's thread stop, so the field can be changed between
        // the trigger and the removal's look at it.
        accessibility->holdReadsOn(
            ThreadName::forLabel(CaptureTriggerTransition::captureTransitionQueueLabel));
        Log::Capture log;
        desktop.keyboard().type("//note ");
        ASSERT_TRUE(loop.runUntil([&] { return accessibility->readHeld(); }));
        // What the removal will read once released: a value and caret with no trigger right before
        // the caret.
        field.setValue(c.value);
        field.select({c.caret, 0});
        accessibility->releaseReads();
        ASSERT_TRUE(waitForCaptureMode(opened + 1));
        EXPECT_EQ(field.value(), c.value);
        // No new Delete keys, so nothing was cut from the person's text.
        EXPECT_EQ(syntheticDeleteKeyDowns(), deletes);
        EXPECT_TRUE(log.contains("trigger left in place"));
        // Capture still opened; cancelling it lets the next iteration start from no open capture.
        captureMode().cancel();
        loop.runUntilIdle();
    }
}

// A removal that gives up leaves the trigger as it was typed, the Space that
// ended it included, typed once into the field it was meant for: when the
// host answered too late, before the capture opens; when the keyboard went
// to another window meanwhile, once it is back (no capture opens). The next
// trigger in that field then goes as a whole.
TEST_F(CaptureRouterRig, ARemovalThatGivesUpTypesTheSwallowedSpaceIntoTheFieldOnce)
{
    SimApplication chat = desktop.addApplication("com.example.chat", "Chat");
    // A second application with a field, where the keyboard goes in the window-switch case.
    chat.addWindow("Chat", Rect(0, 25, 400, 300)).addTextField({});
    struct Case {
        const char* name;
        bool windowSwitch;
    };
    for (const Case& c : {Case{"host too late", false}, Case{"window switch", true}}) {
        SCOPED_TRACE(c.name);
        // The editor is brought back to the front, since an earlier iteration may have left
        // another application there.
        editor.activate();
        SimTextField field = addField("abc ");
        field.focus();
        loop.runUntilIdle();
        const std::size_t opened = enteredTargets().size();
        accessibility->holdReadsOn(
            ThreadName::forLabel(CaptureTriggerTransition::captureTransitionQueueLabel));
        Log::Capture log;
        desktop.keyboard().type("//note ");
        ASSERT_TRUE(loop.runUntil([&] { return accessibility->readHeld(); }));
        if (c.windowSwitch) {
            chat.activate();
            loop.runUntilIdle();
        } else {
            // Past the removal's time limit, so the held read answers too late.
            clock.advance(CaptureTriggerTransition::removalTimeLimit + 0.5);
        }
        accessibility->releaseReads();
        if (c.windowSwitch) {
            ASSERT_TRUE(loop.runUntil([&] { return log.contains("trigger left in place"); }));
            loop.runUntilIdle();
            // The Space is not typed yet, because the keyboard is in the chat window.
            EXPECT_EQ(field.value(), "abc //note");
            editor.activate();
            field.focus();
            // Focus back in the field lets the swallowed Space be typed there.
            ASSERT_TRUE(loop.runUntil([&] { return field.value() == "abc //note "; })) << field.value();
            // A removal that gave up on a window switch opens no capture.
            EXPECT_EQ(enteredTargets().size(), opened);
        } else {
            ASSERT_TRUE(waitForCaptureMode(opened + 1));
            EXPECT_EQ(field.value(), "abc //note ");
            EXPECT_TRUE(log.contains("trigger left in place"));
            captureMode().cancel();
        }
        loop.runUntilIdle();
        EXPECT_EQ(field.value(), "abc //note ");
        // Caret 11 is the end of "abc //note ", that is 4 + 6 + 1.
        EXPECT_EQ(field.selectedRange(), (AXTextRange{11, 0}));

        desktop.keyboard().type("xy //note ");
        ASSERT_TRUE(waitForCaptureMode(enteredTargets().size() + 1));
        // The new "//note " after "xy " is removed whole, including its Space, and the earlier
        // leftover trigger stays.
        EXPECT_EQ(field.value(), "abc //note xy ");
        captureMode().cancel();
        loop.runUntilIdle();
        EXPECT_EQ(field.value(), "abc //note xy ");
    }
}

// A command word long enough to need more than 32 Delete keys gets 32.
class LongWordTarget final : public CaptureTarget {
public:
    // Only the 40-character command word matters; this target offers no options and sends nothing.
    LongWordTarget() : CaptureTarget(std::string(40, 'w'), false) {}
    std::vector<PickerOption> pickerOptions(const CancellationToken&) override { return {}; }
    void send(const std::string&, const std::optional<PickerOption>&) override {}
};

TEST_F(CaptureRouterRig, AtMostThirtyTwoDeleteKeys)
{
    composeWithTargets({std::make_shared<LongWordTarget>()});
    // All writes refused, so the removal can only post Delete keys.
    for (const auto& attribute : kEverythingRefused) {
        accessibility->refuseWrites(attribute);
    }
    SimTextField field = addField("keep ");
    field.focus();
    Log::Capture log;
    // The trigger is "//" plus 40 letters, 42 characters in all.
    desktop.keyboard().type("//" + std::string(40, 'w') + " ");
    ASSERT_TRUE(waitForCaptureMode());
    // The router logs the full count it wants, 42.
    EXPECT_TRUE(log.contains("posting 42 backspaces"));
    EXPECT_EQ(syntheticDeleteKeyDowns(), 32u);
    // 42 − 32 leaves 10 trigger characters: "//" and 8 letters after "keep ".
    EXPECT_EQ(field.value(), "keep //" + std::string(8, 'w'));
}

}  // namespace
}  // namespace qm::test
