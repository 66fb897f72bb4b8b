#include "capture/views/CaptureOverlayPanelWidget.h"

#include <memory>

#include <QTest>
#include <gtest/gtest.h>

#include "capture/CaptureOverlayGeometry.h"
#include "capture/views/CaptureOverlayView.h"
#include "capture/views/CaptureTextEdit.h"
#include "capture/views/OverlayRig.h"
#include "platform/qt/display/QtApplicationWindows.h"
#include "platform/qt/display/QtMouseDownMonitor.h"
#include "platform/qt/display/QtScreens.h"
#include "shell/OwnWindowKeyboardGuard.h"

namespace qm::test {
namespace {

// The overlay's window on the offscreen Qt platform, on the router of a real
// capture, with the manual loop's clock for its fades and grace period.
class CaptureOverlayPanelWidgetTest : public OverlayRig {
protected:
    CaptureOverlayPanelWidgetTest()
        : guard(loop, center, windows), panel(std::make_unique<CaptureOverlayPanelWidget>(
                                            loop, clock, *router, center, screens, defaults, guard))
    {
    }

    ~CaptureOverlayPanelWidgetTest() override { panel.reset(); }

    void showFor(const std::shared_ptr<CaptureTarget>& target, const Rect& caret)
    {
        openDirectly(target);
        panel->update(target->commandName());
        panel->show(caret);
        settle();
    }

    // A click at a point of `widget`, delivered through Qt.
    static void click(QWidget& widget, QPoint at) { QTest::mouseClick(&widget, Qt::LeftButton, {}, at); }

    QtScreens screens;
    QtApplicationWindows windows;
    OwnWindowKeyboardGuard guard;
    std::unique_ptr<CaptureOverlayPanelWidget> panel;
};

TEST_F(CaptureOverlayPanelWidgetTest, ShowsAtTheCaretFadesInAndTakesTheKeyboard)
{
    EXPECT_EQ(guard.registeredCount(), 1u);
    EXPECT_FALSE(panel->isVisible());
    const Rect caret(200, 150, 2, 18);
    showFor(note, caret);

    const auto shown = screens.screens();
    ASSERT_FALSE(shown.empty());
    const Rect caretOnScreen = CaptureOverlayGeometry::caretOnScreen(caret, shown);
    EXPECT_EQ(panel->currentCaretRect(), caretOnScreen);
    const Rect frame = panel->screenFrame();
    EXPECT_EQ(frame.width(), 340);
    EXPECT_GE(frame.height(), 100);
    EXPECT_DOUBLE_EQ(frame.x(), caretOnScreen.x() + 1 - 170);
    // The top edge 8 points below the caret's bottom edge.
    EXPECT_DOUBLE_EQ(frame.maxY(), caretOnScreen.y() - 8);
    EXPECT_TRUE(panel->isVisible());

    // Fading in: on its way to 1, there once the fade's time is up.
    EXPECT_DOUBLE_EQ(panel->alpha(), 1.0);
    EXPECT_LT(panel->windowOpacity(), 1.0);
    loop.advance(CaptureOverlayPanelWidget::fadeInDuration);
    settle();
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);

    ASSERT_TRUE(pumpQtUntil([&] {
        loop.runUntilIdle();
        return panel->isActiveWindow();
    }));
    EXPECT_TRUE(guard.isOwnEditableWindowKey());
    ASSERT_TRUE(pumpQtUntil([&] {
        loop.runUntilIdle();
        return panel->view().messageField().hasFocus();
    }));
}

TEST_F(CaptureOverlayPanelWidgetTest, AShowRightAfterAHideKeepsThePanelUp)
{
    showFor(note, Rect(200, 150, 2, 18));
    loop.advance(CaptureOverlayPanelWidget::fadeInDuration);

    panel->hide();
    loop.advance(0.05);
    panel->show(Rect(220, 160, 2, 18));
    loop.advance(CaptureOverlayPanelWidget::fadeOutDuration + 0.2);
    settle();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);

    panel->hide();
    settle();
    EXPECT_TRUE(panel->isVisible());  // fading
    loop.advance(CaptureOverlayPanelWidget::fadeOutDuration);
    settle();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 0.0);
    // Once invisible, the next hide orders out at once.
    panel->hide();
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(CaptureOverlayPanelWidgetTest, RefitsToItsContentKeepingItsPlaceUnderTheCaret)
{
    showFor(calc, Rect(200, 150, 2, 18));
    const Rect before = panel->screenFrame();
    QTest::keyClicks(&panel->view().messageField(), "6*7");
    settle();
    ASSERT_TRUE(router->captureMode().calcLivePreviewText());
    const Rect after = panel->screenFrame();
    EXPECT_GT(after.height(), before.height());
    EXPECT_DOUBLE_EQ(after.maxY(), before.maxY());
    EXPECT_DOUBLE_EQ(after.x(), before.x());
}

TEST_F(CaptureOverlayPanelWidgetTest, EscInThePanelCancelsTheCapture)
{
    // No message field: the configuration error alone.
    showFor(obsidian, Rect(200, 150, 2, 18));
    ASSERT_TRUE(panel->view().model().configErrorMessage);
    ASSERT_TRUE(router->captureMode().isCaptureModeActive());
    QTest::keyClick(panel.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(router->captureMode().isCaptureModeActive());
}

TEST_F(CaptureOverlayPanelWidgetTest, OutsideClicksCancelOnlyAfterTheGraceAndOnlyOutside)
{
    QWidget otherApplication;
    QtMouseDownMonitor::markForeignWindow(otherApplication);
    otherApplication.setGeometry(600, 400, 100, 100);
    otherApplication.show();
    QWidget ownWindow;
    ownWindow.setGeometry(650, 450, 100, 100);
    ownWindow.show();

    showFor(note, Rect(200, 150, 2, 18));
    loop.advance(CaptureOverlayPanelWidget::fadeInDuration);

    // Within the first 0.35 s (0.15 of them gone): nothing cancels.
    click(otherApplication, QPoint(10, 10));
    settle();
    EXPECT_TRUE(router->captureMode().isCaptureModeActive());

    loop.advance(0.25);
    click(*panel, QPoint(20, 20));
    click(panel->view().messageField(), QPoint(5, 5));
    settle();
    EXPECT_TRUE(router->captureMode().isCaptureModeActive());

    QTest::keyClicks(&panel->view().messageField(), "call");
    settle();
    click(ownWindow, QPoint(10, 10));
    settle();
    EXPECT_FALSE(router->captureMode().isCaptureModeActive());
    // A click outside is the person's choice to drop the line.
    EXPECT_TRUE(recoveryEntries().empty());

    // Another application's click, after the grace, cancels too.
    showFor(note, Rect(200, 150, 2, 18));
    loop.advance(0.4);
    click(otherApplication, QPoint(10, 10));
    EXPECT_TRUE(router->captureMode().isCaptureModeActive());  // cancelled on the next turn
    settle();
    EXPECT_FALSE(router->captureMode().isCaptureModeActive());
}

// The keyboard going to another window (a click the monitors do not see, a
// window switch, an application taking it back) ends the capture once the
// grace is over: no capture holds the keys while its overlay does not have
// them. The person did not say to drop the line, as Esc or a click outside
// says: it is kept in the recovery log.
TEST_F(CaptureOverlayPanelWidgetTest, LosingTheKeyboardToAnotherWindowEndsTheCaptureKeepingItsLine)
{
    QWidget otherWindow;
    otherWindow.setGeometry(600, 400, 100, 100);
    otherWindow.show();
    const auto panelHasTheKeyboard = [&] {
        return pumpQtUntil([&] {
            loop.runUntilIdle();
            return panel->isActiveWindow();
        });
    };

    showFor(note, Rect(200, 150, 2, 18));
    ASSERT_TRUE(panelHasTheKeyboard());
    loop.advance(CaptureOverlayGeometry::outsideClickGrace);
    settle();
    EXPECT_TRUE(router->captureMode().isCaptureModeActive());  // it has the keyboard: the capture goes on
    QTest::keyClicks(&panel->view().messageField(), "call mom");
    settle();
    ASSERT_EQ(router->captureMode().messageInput(), "call mom");

    otherWindow.activateWindow();
    EXPECT_TRUE(pumpQtUntil([&] {
        loop.runUntilIdle();
        return !router->captureMode().isCaptureModeActive();
    }));
    EXPECT_FALSE(panel->isActiveWindow());
    const auto kept = recoveryEntries();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().text, "call mom");
    EXPECT_EQ(kept.front().target, "note");
    EXPECT_EQ(kept.front().errorDescription,
              "The keyboard went to another window before the capture was sent.");
    EXPECT_TRUE(historyEntries().empty());
}

// The keyboard going to a window that asks for a permission while the line
// sent with Return waits on it: the line is the send's, which goes on once
// allowed, and is not kept a second time in the recovery log.
TEST_F(CaptureOverlayPanelWidgetTest, LosingTheKeyboardWhileTheSentLineWaitsForAPermissionKeepsItOnce)
{
    holdPermissionChecks = true;
    QWidget prompt;
    prompt.setGeometry(600, 400, 100, 100);
    prompt.show();
    showFor(timer, Rect(200, 150, 2, 18));
    ASSERT_TRUE(pumpQtUntil([&] {
        loop.runUntilIdle();
        return panel->isActiveWindow();
    }));
    loop.advance(CaptureOverlayGeometry::outsideClickGrace);
    QTest::keyClicks(&panel->view().messageField(), "25m tea");
    QTest::keyClick(&panel->view().messageField(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(heldNotificationAnswer);
    ASSERT_TRUE(router->captureMode().isCaptureModeActive());

    prompt.activateWindow();
    EXPECT_TRUE(pumpQtUntil([&] {
        loop.runUntilIdle();
        return !router->captureMode().isCaptureModeActive();
    }));
    heldNotificationAnswer(nullptr);
    ASSERT_TRUE(waitFor([&] { return historyEntries().size() == 1; }));
    EXPECT_EQ(timer->script.sent().size(), 1u);
    EXPECT_TRUE(recoveryEntries().empty());
}

// A main thread held up past the grace right after the show (a loaded
// machine) looks before Qt has delivered the news that the panel has the
// keyboard: the capture goes on once the news came, and a panel that still
// has not got it then ends it.
TEST_F(CaptureOverlayPanelWidgetTest, AShowHeardLateByAHeldUpMainThreadKeepsTheCapture)
{
    openDirectly(note);
    panel->update(note->commandName());
    panel->show(Rect(200, 150, 2, 18));
    // The grace is over before Qt delivered anything since the show.
    loop.advance(CaptureOverlayGeometry::outsideClickGrace);
    EXPECT_TRUE(router->captureMode().isCaptureModeActive());
    ASSERT_TRUE(pumpQtUntil([&] {
        loop.runUntilIdle();
        return panel->isActiveWindow();
    }));
    loop.advance(CaptureOverlayGeometry::outsideClickGrace);
    settle();
    EXPECT_TRUE(router->captureMode().isCaptureModeActive());

    // Held up again, and this time the keyboard went elsewhere meanwhile.
    QWidget otherWindow;
    otherWindow.setGeometry(600, 400, 100, 100);
    otherWindow.show();
    otherWindow.activateWindow();
    EXPECT_TRUE(pumpQtUntil([&] {
        loop.runUntilIdle();
        loop.advance(CaptureOverlayGeometry::outsideClickGrace);
        return !router->captureMode().isCaptureModeActive();
    }));
}

TEST_F(CaptureOverlayPanelWidgetTest, APanelThatIsGoneLeavesNothingBehind)
{
    showFor(note, Rect(200, 150, 2, 18));
    panel->hide();
    panel.reset();
    EXPECT_EQ(guard.registeredCount(), 0u);
    EXPECT_FALSE(guard.isOwnEditableWindowKey());
    // Its fade end, re-focus and size observer find it gone.
    loop.advance(1.0);
    center.post("UpdateCapturePanelSize");
    settle();
    EXPECT_EQ(center.observerCount("UpdateCapturePanelSize"), 0u);
}

}  // namespace
}  // namespace qm::test
