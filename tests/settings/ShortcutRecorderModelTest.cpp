/*
 * Tests the shortcut recorder model. While recording, the model turns modifier key events into a
 * set of four modifiers. It refuses the sets that the desktop or keyboard layout already uses and
 * gives a reason. It saves each accepted set to the user defaults at once and announces the
 * change. The fixture registers an observer for ShortcutPreference change notifications in its
 * constructor and removes it in its destructor, so `announcements` counts the saves that were
 * announced. `event` builds either a flags-changed event (modifiers pressed or released) or a
 * key-down event. No event is taken until toggleRecording() turns recording on.
 */
#include "settings/ShortcutRecorderModel.h"

#include <gtest/gtest.h>

#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/KeyEvent.h"
#include "shell/ShortcutPreference.h"
#include "support/SettingsRig.h"

namespace qm {
namespace {

namespace F = KeyEventFlags;
using Modifiers = ShortcutRecorderModel::Modifiers;

// The event always starts as a keyboard event for the given key code, and its type is then
// replaced. Key-down is what ends a recording; flags-changed is what the recorder reads modifiers
// from. The flags are set last, so they are the only modifiers the model sees. The key code
// defaults to 0 for flags-changed events, where it plays no part.
KeyEvent event(EventFlags flags, bool keyDown, std::uint16_t keyCode = 0)
{
    KeyEvent e = KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, keyCode, true);
    e.setType(keyDown ? KeyEventType::keyDown : KeyEventType::flagsChanged);
    e.setFlags(flags);
    return e;
}

// Member order matters: `rig` must exist before `model`, which is built on its defaults and
// notification center. `token` is set in the constructor body, after every member is built.
class ShortcutRecorderModelTest : public testing::Test {
protected:
    ShortcutRecorderModelTest()
    {
        token = rig.center.addObserver(ShortcutPreference::changedNotification, nullptr,
                                       [this](const Notification&) { ++announcements; });
    }
    ~ShortcutRecorderModelTest() override { rig.center.removeObserver(token); }

    test::SettingsRig rig;
    ShortcutRecorderModel model{rig.defaults, rig.center};
    int announcements = 0;
    NotificationCenter::ObserverToken token;
};

TEST_F(ShortcutRecorderModelTest, AcceptsTenSetsAndRefusesTheFiveTheDesktopOrLayoutUses)
{
    int accepted = 0;
    // Bits 0 to 3 fill the four fields in order. Starting at 1 skips the empty set, so the loop
    // checks all 15 non-empty sets. With 10 accepted, exactly 5 are refused.
    for (int bits = 1; bits < 16; ++bits) {
        const Modifiers held{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        if (!ShortcutRecorderModel::refusal(held)) {
            ++accepted;
        }
    }
    EXPECT_EQ(accepted, 10);
    // The keyboard reads Ctrl as Command and Super as Control: the texts name
    // the keys as they are labelled.
    EXPECT_EQ(ShortcutRecorderModel::refusal({true, false, false, false}),
              "Super+1\u20134 switches to the applications pinned in GNOME\u2019s dash and KDE Plasma\u2019s "
              "task manager. Please add Alt.");
    EXPECT_EQ(ShortcutRecorderModel::refusal({false, false, false, true}),
              "Ctrl+1\u20134 is reserved for the desktop and browser tab switching. Please include Super.");
    EXPECT_EQ(ShortcutRecorderModel::refusal({false, true, false, false}),
              "Alt+1\u20134 is used by the keyboard layout to type special characters (AltGr+1 = \u00a1). "
              "Please include Super.");
    EXPECT_EQ(ShortcutRecorderModel::refusal({false, false, true, true}),
              "Ctrl+Shift+1\u20134 is reserved for the desktop\u2019s screenshot shortcuts.");
    // The fields read left to right as Control, Alt, Shift, Command in the model's own terms. So
    // {true, true, false, false} is the default pair, and the last three checks are other sets
    // that must also pass.
    EXPECT_FALSE(ShortcutRecorderModel::refusal({true, true, false, false})) << "the default";
    EXPECT_FALSE(ShortcutRecorderModel::refusal({true, false, true, false}));
    EXPECT_FALSE(ShortcutRecorderModel::refusal({false, true, true, true}));
    EXPECT_FALSE(ShortcutRecorderModel::refusal({false, false, true, false}));
}

// Super alone is what GNOME Shell and KDE Plasma switch applications with:
// the recorder says so and keeps the stored set.
TEST_F(ShortcutRecorderModelTest, ASetTheDesktopBindsIsRefusedWithItsReason)
{
    // The recorder only looks at events after recording is toggled on. Holding the first modifier
    // alone gives a refusal whose text names the desktop. No announcement is made and no key is
    // written, so the defaults still read as unset.
    model.toggleRecording();
    model.handleEvent(event(F::control, false));
    ASSERT_TRUE(model.errorMessage());
    EXPECT_NE(model.errorMessage()->find("GNOME"), std::string::npos) << *model.errorMessage();
    EXPECT_EQ(announcements, 0);
    EXPECT_FALSE(rig.defaults.objectForKey("shortcutHasControl"));
    // A key-down while a refused set is held is still consumed. It leaves the model showing the
    // stored default instead of the refused set, and the defaults stay at that default.
    EXPECT_TRUE(model.handleEvent(event(F::control, true, KeyCode::one)));
    EXPECT_EQ(model.modifiers(), (Modifiers{true, true, false, false}));
    EXPECT_EQ(ShortcutRecorderModel::storedModifiers(rig.defaults), (Modifiers{true, true, false, false}));
}

TEST_F(ShortcutRecorderModelTest, EveryAcceptedSetIsSavedAtOnceAndTheKeyEndsRecording)
{
    EXPECT_EQ(model.modifiers(), (Modifiers{true, true, false, false}))
        << "nothing stored reads as Super+Alt";
    // Outside recording, handleEvent returns false and saves nothing, so the event reaches the
    // rest of the program.
    EXPECT_FALSE(model.handleEvent(event(F::control, false))) << "not recording: events pass";
    EXPECT_EQ(announcements, 0);

    model.toggleRecording();
    // Each accepted flags-changed event is saved and announced on the spot, yet returns false. So
    // two accepted sets give two announcements.
    EXPECT_FALSE(model.handleEvent(event(F::control | F::shift, false)));
    // Caps Lock (alphaShift) rides along here without changing the set: the stored result below
    // has no field for it.
    EXPECT_FALSE(model.handleEvent(event(F::control | F::shift | F::command | F::alphaShift, false)));
    EXPECT_EQ(announcements, 2);
    // The key-down both ends recording and marks hasSelectedShortcut. The stored set is the last
    // accepted one, Control+Shift+Command, which reads as {true, false, true, true}.
    EXPECT_TRUE(model.handleEvent(event(F::control | F::shift | F::command, true, 0)))
        << "the letter is consumed";
    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(ShortcutRecorderModel::storedModifiers(rig.defaults), (Modifiers{true, false, true, true}));
    EXPECT_TRUE(rig.defaults.boolForKey("hasSelectedShortcut"));
}

TEST_F(ShortcutRecorderModelTest, ARefusedSetIsNeverSavedAndEscRollsItBack)
{
    model.toggleRecording();
    // The shown modifiers follow the refused set while the defaults keep no value for it. The user
    // sees what they press even though it will not be saved.
    model.handleEvent(event(F::command, false));
    EXPECT_TRUE(model.errorMessage());
    EXPECT_EQ(model.modifiers(), (Modifiers{false, false, false, true})) << "the pills follow the keys";
    EXPECT_EQ(announcements, 0);
    EXPECT_FALSE(rig.defaults.objectForKey("shortcutHasCommand"));
    // Flags that hold only Caps Lock and Fn count as no modifier change, so the earlier refusal
    // message stays.
    model.handleEvent(event(F::alphaShift | F::secondaryFn, false));
    EXPECT_TRUE(model.errorMessage()) << "only Caps Lock or Fn held changes nothing";
    // A key-down with key code 53 and no flags is consumed. It clears the message and restores the
    // stored default set.
    EXPECT_TRUE(model.handleEvent(event(0, true, 53)));
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(model.modifiers(), (Modifiers{true, true, false, false}));
}

TEST_F(ShortcutRecorderModelTest, StoppingWithTheButtonKeepsTheMessage)
{
    // Stopping through the toggle keeps the refusal text visible. Only starting a new recording
    // clears it.
    model.toggleRecording();
    model.handleEvent(event(F::alternate, false));
    model.toggleRecording();
    EXPECT_FALSE(model.isRecording());
    EXPECT_TRUE(model.errorMessage());
    model.toggleRecording();
    EXPECT_FALSE(model.errorMessage()) << "a new recording clears it";
}

TEST_F(ShortcutRecorderModelTest, AValueThatIsNotABooleanReadsAsItsFallback)
{
    // Values stored with the wrong type (a string and an integer) are not read as booleans. Each
    // field falls back on its own, so the result equals the default for a store with nothing in
    // it.
    rig.defaults.set("shortcutHasControl", "no");
    rig.defaults.set("shortcutHasShift", 1);
    EXPECT_EQ(ShortcutRecorderModel::storedModifiers(rig.defaults), (Modifiers{true, true, false, false}));
}

}  // namespace
}  // namespace qm
