#include "settings/views/ShortcutsPage.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "settings/ShortcutRecorderModel.h"
#include "settings/views/ShortcutKeyIndicator.h"
#include "support/QtTestApplication.h"
#include "support/SettingsRig.h"

namespace qm {
namespace {

// The recorder fed key events as X delivers them: each carries the modifiers
// held before it, so a modifier's own press lacks its modifier and its
// release still has it. What lights up must be what is held after each key.
class ShortcutsPageTest : public testing::Test {
protected:
    ShortcutsPageTest()
    {
        page.show();
        page.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&page));
        page.recordButton()->setFocus(Qt::OtherFocusReason);
        QTest::mouseClick(page.recordButton(), Qt::LeftButton);
    }

    // Control, Option, Shift, Command as lit, "C O S M" with "-" for an unlit one.
    std::string lit() const
    {
        static constexpr const char* kNames[] = {"C", "O", "S", "M"};
        std::string shown;
        for (std::size_t i = 0; i < page.pills().size(); ++i) {
            shown += std::string(i == 0 ? "" : " ") + (page.pills()[i]->isActive() ? kNames[i] : "-");
        }
        return shown;
    }

    QApplication& application = test::qtApplication();
    test::SettingsRig rig;
    ShortcutRecorderModel model{rig.defaults, rig.center};
    ShortcutsPage page{model};
};

struct XKey {
    bool press;
    Qt::Key key;
    Qt::KeyboardModifiers stateBefore;
    const char* litAfter;
    bool warningAfter;
};

TEST_F(ShortcutsPageTest, TheHeldKeysLightAsTheyArePressedAndReleased)
{
    // Ctrl is the platform's Command and Super its Control.
    const XKey keys[] = {
        // Ctrl alone is refused while it is held.
        {true, Qt::Key_Control, Qt::NoModifier, "- - - M", true},
        {false, Qt::Key_Control, Qt::ControlModifier, "- - - M", true},
        // Super alone is the desktop's (its application switch): refused too.
        {true, Qt::Key_Super_L, Qt::NoModifier, "C - - -", true},
        // Then Alt with it, then Alt let go: each change shows at once.
        {true, Qt::Key_Alt, Qt::MetaModifier, "C O - -", false},
        {true, Qt::Key_Shift, Qt::MetaModifier | Qt::AltModifier, "C O S -", false},
        {false, Qt::Key_Shift, Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier, "C O - -", false},
        {false, Qt::Key_Alt, Qt::MetaModifier | Qt::AltModifier, "C - - -", true},
        {true, Qt::Key_Alt, Qt::MetaModifier, "C O - -", false},
    };
    for (const XKey& key : keys) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // One event each, as X sends it: QTest's own helpers would press and
        // release the modifiers named in the state around it.
        QKeyEvent event(key.press ? QEvent::KeyPress : QEvent::KeyRelease, key.key, key.stateBefore);
        QApplication::sendEvent(focus, &event);
        SCOPED_TRACE(testing::Message() << (key.press ? "press " : "release ") << key.key);
        EXPECT_EQ(lit(), key.litAfter);
        EXPECT_EQ(page.errorBox()->isVisibleTo(&page), key.warningAfter);
    }
    // A letter with Super and Alt held ends the recording with that set.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::MetaModifier | Qt::AltModifier);
    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(ShortcutRecorderModel::storedModifiers(rig.defaults),
              (ShortcutRecorderModel::Modifiers{true, true, false, false}));
}

}  // namespace
}  // namespace qm
