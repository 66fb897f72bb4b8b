/*
 * Tests the heads-up window through HUDPanel, the way the app drives it, on the offscreen Qt
 * platform, with all timing on a simulated clock and main loop. The fixture builds the widget,
 * keeps a raw pointer for inspection and hands ownership to the panel. Simulated time decides when
 * the panel fades or hides, and settle() lets Qt carry out the resulting window changes.
 */
#include "shell/views/HUDWindowWidget.h"

#include <memory>

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/qt/display/QtPanelStyle.h"
#include "platform/qt/display/QtScreens.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "shell/HUDPanel.h"
#include "support/QtTestApplication.h"

namespace qm {
namespace {

// The HUD's real window on the offscreen platform, its timing on the manual loop.
class HUDWindowWidgetTest : public ::testing::Test {
protected:
    HUDWindowWidgetTest()
    {
        // The raw pointer stays valid because the panel owns the widget and lives as long as the
        // fixture.
        auto made = std::make_unique<HUDWindowWidget>(loop);
        window = made.get();
        panel = std::make_unique<HUDPanel>(loop, screens, std::move(made));
    }

    // Show and hide requests become Qt events, which take effect only once they are processed
    // here.
    static void settle() { QApplication::processEvents(); }

    QApplication& application = test::qtApplication();
    SimClock clock{0};
    SimMainLoop loop{clock};
    QtScreens screens;
    HUDWindowWidget* window = nullptr;
    std::unique_ptr<HUDPanel> panel;
};

TEST_F(HUDWindowWidgetTest, ShowsAboveTheBottomCentreWithoutTakingTheFocusOrClicks)
{
    QWidget editor;
    editor.setGeometry(50, 50, 300, 200);
    editor.show();
    editor.activateWindow();
    // The editor must really be active first, or the later focus checks would prove nothing.
    ASSERT_TRUE(test::pumpQtUntil([&] { return editor.isActiveWindow(); }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_DOUBLE_EQ(window->alpha(), 0);

    panel->show("Copied to clipboard", std::nullopt);
    settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_DOUBLE_EQ(window->alpha(), 1);
    ASSERT_TRUE(screens.mainScreen());
    const Rect visible = screens.mainScreen()->visibleFrame;
    // The frame is 240 by 50, centred horizontally on the visible frame (x = x + width/2 - 120)
    // and 80 from its y origin. For a visible width of 1000 at x 0, x comes out as 380.
    EXPECT_EQ(window->frame(), Rect(visible.x() + visible.width() / 2 - 120, visible.y() + 80, 240, 50));
    // No image was passed, yet the copy message still resolves an image name of its own.
    EXPECT_EQ(window->content().resolvedImageName(), "doc.on.doc.fill");

    // Real time is pumped so that any activation change caused by showing the window has a chance
    // to arrive.
    test::pumpQtFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(editor.isActiveWindow());
    EXPECT_EQ(QApplication::activeWindow(), &editor);
    EXPECT_TRUE(QtPanelStyle::ignoresMouseEvents(*window));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST_F(HUDWindowWidgetTest, FadesOutAfterItsTimeAndANewMessageDuringTheFadeStays)
{
    panel->show("first", std::nullopt);
    // 1.7 s after the first show, the panel is partway through its fade, and the second show
    // brings alpha back to 1.
    loop.advance(1.5 + 0.2);
    panel->show("second message", std::nullopt);
    EXPECT_DOUBLE_EQ(window->alpha(), 1);
    loop.advance(0.2);  // the first fade's end
    settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_DOUBLE_EQ(window->alpha(), 1);

    // At 1.5 s after the second show it is still visible; by 1.9 s it is hidden at alpha 0. So the
    // message stays 1.5 s and the fade ends within 0.4 s after that.
    loop.advance(1.3);
    settle();
    EXPECT_TRUE(window->isVisible());
    loop.advance(0.4);
    settle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_DOUBLE_EQ(window->alpha(), 0);
}

}  // namespace
}  // namespace qm
