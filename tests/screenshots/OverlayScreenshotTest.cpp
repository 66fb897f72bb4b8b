// Writes PNG pictures of the capture overlay's states, the HUD and a host
// window into <build folder>/screenshots, to look at after a change:
//   cmake --build --preset ci --target test_screenshots && build/ci/tests/test_screenshots
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "capture/views/CaptureOverlayPanelWidget.h"
#include "capture/views/CaptureOverlayView.h"
#include "capture/views/CaptureTextEdit.h"
#include "capture/views/OverlayRig.h"
#include "platform/qt/display/QtApplicationWindows.h"
#include "platform/qt/display/QtScreens.h"
#include "platform/sim/views/HostTextFieldWidget.h"
#include "platform/sim/views/HostWindow.h"
#include "screenshots/Screenshot.h"
#include "shell/HUDPanel.h"
#include "shell/OwnWindowKeyboardGuard.h"
#include "shell/views/HUDWindowWidget.h"

namespace qm::test {
namespace {

// The fixture adds a keyboard guard and an overlay panel on real Qt screens and windows to the
// overlay rig. Members are built in declaration order, so screens and windows exist before guard
// and panel use them.
class OverlayScreenshots : public OverlayRig {
protected:
    OverlayScreenshots()
        : guard(loop, center, windows), panel(std::make_unique<CaptureOverlayPanelWidget>(
                                            loop, clock, *router, center, screens, defaults, guard))
    {
    }

    // Opens the overlay at a caret given in accessibility coordinates (the
    // primary screen's top-left corner, y downward).
    void open(const std::shared_ptr<CaptureTarget>& target, const Rect& caret = Rect(240, 120, 2, 18))
    {
        // The capture is opened on the target first, then the panel takes the target's command
        // name and shows at the caret.
        openDirectly(target);
        panel->update(target->commandName());
        panel->show(caret);
        // The loop is advanced by the full fade-in so the picture shows the panel after the
        // fade-in has run its course.
        loop.advance(CaptureOverlayPanelWidget::fadeInDuration);
        settle();
        expectInsideTheScreen();
    }

    // Whatever the caret, the whole overlay is on the screen, clear of its
    // edges: a picture of an overlay cut off by the screen would still save.
    void expectInsideTheScreen() const
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // availableGeometry leaves out the areas the system reserves, so this also keeps the
        // overlay clear of them.
        EXPECT_TRUE(screen.contains(panel->geometry()))
            << "overlay " << describe(panel->geometry()) << " outside the screen " << describe(screen);
    }

    // Formats a rectangle as "x,y wxh", for example "240,120 400x80".
    static std::string describe(const QRect& r)
    {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    }

    void type(const std::string& text)
    {
        // Each character is sent as a separate key event to the message field.
        QTest::keyClicks(&panel->view().messageField(), QString::fromStdString(text));
        settle();
    }

    QtScreens screens;
    QtApplicationWindows windows;
    OwnWindowKeyboardGuard guard;
    std::unique_ptr<CaptureOverlayPanelWidget> panel;
};

TEST_F(OverlayScreenshots, NoteCapture)
{
    open(note);
    save(*panel, "overlay-note-empty");
    type("call mom about the weekend");
    save(*panel, "overlay-note-typed");
}

TEST_F(OverlayScreenshots, AtCaretsOnTheScreensEdges)
{
    // The corner carets use the full screen; at width - 3 with width 2, the caret's right edge
    // ends one pixel inside, and the same holds for height - 19 with height 18.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        const char* name;
        Rect caret;
    };
    const Case cases[] = {
        {"bottom-right", Rect(screen.width() - 3, screen.height() - 19, 2, 18)},
        {"top-left", Rect(0, 0, 2, 18)},
        {"right-edge", Rect(screen.width() - 40, 300, 2, 18)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(note, c.caret);
        type("call mom about the weekend");
        expectInsideTheScreen();
        // Each case hides the panel, lets the fade-out finish and cancels capture mode, so the
        // next open starts from a closed overlay.
        panel->hide();
        loop.advance(CaptureOverlayPanelWidget::fadeOutDuration);
        router->captureMode().cancel();
        settle();
    }
    // The corner case is reopened for the one picture that is saved.
    open(note, cases[0].caret);
    save(*panel, "overlay-note-at-the-screens-corner");
}

TEST_F(OverlayScreenshots, CalcCaptureWithItsLivePreview)
{
    open(calc);
    type("15% of 847");
    // The picture is only useful with a preview, so its absence stops the test.
    ASSERT_TRUE(router->captureMode().calcLivePreviewText());
    save(*panel, "overlay-calc-preview");
}

TEST_F(OverlayScreenshots, SlackPickerBeforeAndAfterTheChoice)
{
    open(pick);
    // Down moves within the picker and Return confirms the choice before the message is typed.
    QTest::keyClick(&panel->view().messageField(), Qt::Key_Down);
    settle();
    save(*panel, "overlay-slack-picker");
    QTest::keyClick(&panel->view().messageField(), Qt::Key_Return);
    settle();
    type("deployment is live!");
    save(*panel, "overlay-slack-confirmed");
}

TEST_F(OverlayScreenshots, ObsidianWithoutItsVault)
{
    open(obsidian);
    // The Obsidian target has no vault, so the model must carry a configuration error for the
    // picture to show it.
    ASSERT_TRUE(panel->view().model().configErrorMessage);
    save(*panel, "overlay-obsidian-error");
}

TEST_F(OverlayScreenshots, HUDMessages)
{
    HUDPanel hud(loop, screens, std::make_unique<HUDWindowWidget>(loop));
    hud.show("Copied", std::nullopt);
    // The window is cast back to the HUDWindowWidget that was handed to the panel.
    save(static_cast<HUDWindowWidget&>(hud.window()), "hud-copied");
    hud.show("Quick Capture.md", "checkmark.circle.fill");
    save(static_cast<HUDWindowWidget&>(hud.window()), "hud-note-landed");
    // A long message lets the picture show the HUD wrapping onto two lines.
    hud.show("Reminder set: pick up the dry cleaning tomorrow at 8am before work", std::nullopt);
    save(static_cast<HUDWindowWidget&>(hud.window()), "hud-two-lines");
}

TEST_F(OverlayScreenshots, HostWindowWithATrigger)
{
    HostWindow host(desktop, HostWindow::Spec{.value = "buy milk "});
    host.resize(460, 90);
    host.show();
    host.activateWindow();
    // Focus and keys would go elsewhere until Qt reports the host window active, so the test waits
    // for that.
    ASSERT_TRUE(pumpQtUntil([&] { return host.isActiveWindow(); }));
    host.fieldWidget().setFocus();
    settle();
    // The tap of this rig takes the trigger, as the event tap does.
    QTest::keyClicks(&host.fieldWidget(), "//not");
    settle();
    save(host, "host-window-typing");
}

}  // namespace
}  // namespace qm::test
