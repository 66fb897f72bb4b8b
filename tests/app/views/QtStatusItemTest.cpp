/*
 * Tests QtStatusItem, which puts the StatusMenuController's menu either into a menu bar supplied
 * by a callback or behind a system tray icon. The helpers turn a QMenu into readable strings:
 * shown() undoes Qt's ampersand escaping, rows() adds shortcut, submenu and disabled marks, and
 * row() finds an action by its drawn title. The fixture composes the app through StatusMenuRig and
 * builds the controller with hooks whose effects the tests read from pendingUpdate and
 * terminations. The tests follow the menu from lazy building on aboutToShow, through chosen rows,
 * to the countdown drawn beside the title or into the tray icon.
 */
#include "app/views/QtStatusItem.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/StatusMenuController.h"
#include "app/StatusMenuRig.h"
#include "app/views/StatusMenuWidget.h"
#include "platform/qt/runtime/QtMainLoop.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/views/HostWindow.h"
#include "support/QtTestApplication.h"

namespace qm::test {
namespace {

using ::testing::ElementsAre;

// A row's title as the menu draws it: "&&" is one "&", a lone "&" marks a mnemonic.
std::string shown(const QAction& action)
{
    // For example, "&Open" gives "Open" and "Save && Quit" gives "Save & Quit". A '&' followed by
    // any character is dropped and that character is kept as is; a '&' at the very end stays.
    const std::string text = action.text().toStdString();
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        out += text[i];
    }
    return out;
}

// "title", "title (disabled)", "title\tshortcut", "---", "title >" for a submenu.
std::vector<std::string> rows(const QMenu& menu)
{
    // Marks are appended in a fixed order, so a disabled submenu row reads "title > (disabled)".
    std::vector<std::string> out;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            out.push_back("---");
            continue;
        }
        std::string row = shown(*action);
        if (!action->shortcut().isEmpty()) {
            row += "\t" + action->shortcut().toString().toStdString();
        }
        if (action->menu()) {
            row += " >";
        }
        if (!action->isEnabled()) {
            row += " (disabled)";
        }
        out.push_back(row);
    }
    return out;
}

QAction* row(const QMenu& menu, const std::string& title)
{
    // Returns the first action whose drawn title matches, or nullptr, so a test can check a row's
    // presence with EXPECT_TRUE or EXPECT_FALSE.
    for (QAction* action : menu.actions()) {
        if (shown(*action) == title) {
            return action;
        }
    }
    return nullptr;
}

// The status item over the app composed on the stand-in platform, its menu in
// the host window of a stand-in desktop on Qt's loop (the offscreen platform
// has no tray).
class QtStatusItemTest : public ::testing::Test {
protected:
    QtStatusItemTest()
    {
        // Trusting accessibility and marking a shortcut as chosen makes the menu show its "Capture
        // ready" status row.
        rig.platform.desktop.trust().setTrusted(true);
        rig.platform.defaults.set("hasSelectedShortcut", true);
        // The hooks left empty are not used here. pendingUpdateVersion and terminate read and
        // count through fixture members.
        controller = std::make_unique<StatusMenuController>(
            menuRig.services("0.1.0"), StatusMenuController::Hooks{
                                           .openSettingsWindow = {},
                                           .checkForUpdatesManually = {},
                                           .restartToUpdate = {},
                                           .pendingUpdateVersion = [this] { return pendingUpdate; },
                                           .terminate = [this] { ++terminations; },
                                       });
        host = std::make_unique<HostWindow>(desktop, HostWindow::Spec{});
    }

    ~QtStatusItemTest() override
    {
        // The item is destroyed first because its menu sits in the host's menu bar. processEvents
        // then runs the deletions Qt queued.
        item.reset();
        host.reset();
        QApplication::processEvents();
    }

    // Declared first so a QApplication exists before QtMainLoop and the StandInDesktop built on
    // it.
    QApplication& application = qtApplication();
    QtMainLoop loop;
    StandInDesktop desktop{loop};
    StatusMenuRig menuRig;
    // rig refers into menuRig, which also supplies the controller's services.
    StandInApp& rig = menuRig.app;
    std::unique_ptr<StatusMenuController> controller;
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<QtStatusItem> item;
    std::optional<std::string> pendingUpdate;
    int terminations = 0;
};

TEST_F(QtStatusItemTest, WithoutATrayTheMenuSitsInTheHostWindowsMenuBar)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the tests run offscreen";
    // The callback returns the host's menu bar. The item puts a single action there, titled with
    // the program's name, whose submenu is the item's own menu.
    item = std::make_unique<QtStatusItem>(*controller, [this]() -> QMenuBar& { return host->menuBar(); });
    EXPECT_FALSE(item->isInSystemTray());
    EXPECT_EQ(item->toolTip().toStdString(), "Quillmarker");
    ASSERT_EQ(host->menuBar().actions().size(), 1);
    EXPECT_EQ(host->menuBar().actions()[0]->text().toStdString(), "Quillmarker");
    EXPECT_EQ(host->menuBar().actions()[0]->menu(), &item->menu());
    // Rows are built only on aboutToShow, which the test emits by hand.
    EXPECT_TRUE(item->menu().actions().isEmpty()) << "in a menu bar it is built as it opens";
    emit item->menu().aboutToShow();
    EXPECT_THAT(rows(item->menu()),
                ElementsAre("Quillmarker 0.1.0 (disabled)", "Capture ready · Type // in any app (disabled)",
                            "---", "No captures yet · Open History", "---", "Settings…\tCtrl+,",
                            "Capture History…", "Scheduled Timers & Alarms…", "Check for Updates…", "---",
                            "Quit Quillmarker\tCtrl+Q"));
    // The header and figures keep their look; the rest the menu's own font.
    EXPECT_EQ(row(item->menu(), "Quillmarker 0.1.0")->font().pixelSize(), 13);
    // Those two rows have pixel sizes 13 and 12 set on them; the other rows keep the menu's font.
    EXPECT_EQ(row(item->menu(), "No captures yet · Open History")->font().pixelSize(), 12);

    item.reset();
    // Destroying the item also takes its action out of the bar.
    EXPECT_TRUE(host->menuBar().actions().isEmpty()) << "a replaced item leaves no second menu behind";
}

TEST_F(QtStatusItemTest, TheMenuIsRebuiltAsItOpensAndWhenAsked)
{
    // The clock is fixed so that the history entry recorded next falls on a known day, which the
    // streak row counts.
    rig.platform.clock.set(1710928800);  // 2024-03-20 10:00 UTC
    item = std::make_unique<QtStatusItem>(*controller, [this]() -> QMenuBar& { return host->menuBar(); });
    rig.app->history().record("note", "buy milk", true);
    rig.app->records().openLoops().park("call the plumber", "call the plumber", "note", "Saved", std::nullopt,
                                        HostCaptureContext{}, {});
    // Records made after the item exists show only once the menu is rebuilt.
    EXPECT_FALSE(row(item->menu(), "Open loops")) << "not before it opens";

    emit item->menu().aboutToShow();
    ASSERT_TRUE(row(item->menu(), "Open loops"));
    QAction* loopRow = row(item->menu(), "call the plumber");
    ASSERT_TRUE(loopRow && loopRow->menu());
    EXPECT_THAT(rows(*loopRow->menu()), ElementsAre("Mark done", "Leave parked"));
    // One recorded capture gives a one-day streak and one capture today.
    EXPECT_TRUE(row(item->menu(), "🔥 1-day streak · 1 today"));

    pendingUpdate = "0.2.0";
    // showUpdateAvailable rebuilds the menu at once with an install row for the version the hook
    // returns, and changes the tooltip. A later rebuildMenu keeps that tooltip.
    item->showUpdateAvailable();
    EXPECT_TRUE(row(item->menu(), "⬆ Install update 0.2.0…"));
    EXPECT_EQ(item->toolTip().toStdString(), "Quillmarker — update available");
    item->rebuildMenu();
    EXPECT_EQ(item->toolTip().toStdString(), "Quillmarker — update available")
        << "until the item is made again";
}

TEST_F(QtStatusItemTest, ChosenRowsReachTheController)
{
    item = std::make_unique<QtStatusItem>(*controller, [this]() -> QMenuBar& { return host->menuBar(); });
    rig.app->records().openLoops().park("water the plants", "water the plants", "note", "Saved", std::nullopt,
                                        HostCaptureContext{}, {});
    // rebuildMenu builds the rows without opening the menu.
    item->rebuildMenu();
    QAction* loopRow = row(item->menu(), "water the plants");
    ASSERT_TRUE(loopRow && loopRow->menu());
    row(*loopRow->menu(), "Mark done")->trigger();
    // "Mark done" reaches the open loops and leaves none for the menu.
    EXPECT_TRUE(rig.app->records().openLoops().menuLoops().empty());

    row(item->menu(), "Quit Quillmarker")->trigger();
    EXPECT_EQ(terminations, 1);
    row(item->menu(), "Capture ready · Type // in any app")->trigger();
    // Triggering the disabled status row calls no hook, so the count stays at 1.
    EXPECT_EQ(terminations, 1) << "a disabled label does nothing";
}

TEST_F(QtStatusItemTest, TheCountdownShowsBesideTheMenuTitleUntilTheItemIsGone)
{
    item = std::make_unique<QtStatusItem>(*controller, [this]() -> QMenuBar& { return host->menuBar(); });
    // Held as a weak_ptr to show that the item owns the sink: it expires when the item is reset.
    const std::weak_ptr<CountdownTitleSink> sink = item->countdownSink();
    sink.lock()->showCountdown("24:59", "Timer: tea — 24:59 remaining");
    // In a menu bar the countdown is appended to the title after two spaces, and the tooltip takes
    // the sink's full text.
    EXPECT_EQ(host->menuBar().actions()[0]->text().toStdString(), "Quillmarker  24:59");
    EXPECT_EQ(item->toolTip().toStdString(), "Timer: tea — 24:59 remaining");

    pendingUpdate = "0.2.0";
    item->showUpdateAvailable();
    // An empty countdown restores the bare title. The tooltip keeps the update notice instead of
    // the text passed in.
    sink.lock()->showCountdown("", "Quillmarker");
    EXPECT_EQ(host->menuBar().actions()[0]->text().toStdString(), "Quillmarker");
    EXPECT_EQ(item->toolTip().toStdString(), "Quillmarker — update available")
        << "an announced update outlasts the countdown";

    item.reset();
    EXPECT_TRUE(sink.expired()) << "the countdown stops drawing into a removed item";
}

// The tray's icon as drawn at 22 px, the size a tray usually asks for.
QImage drawn(const QtStatusItem& item)
{
    // The pixmap is converted to a QImage so two pictures compare pixel by pixel.
    return item.trayIcon().pixmap(22, 22).toImage();
}

TEST_F(QtStatusItemTest, InTheTrayTheCountdownIsDrawnIntoTheIcon)
{
    // Asked for explicitly, the tray placement holds even though the offscreen tests report no
    // tray available.
    item = std::make_unique<QtStatusItem>(
        *controller, [this]() -> QMenuBar& { return host->menuBar(); }, QtStatusItem::Placement::systemTray);
    ASSERT_TRUE(item->isInSystemTray());
    const QImage plain = drawn(*item);
    ASSERT_FALSE(plain.isNull());
    const auto sink = item->countdownSink();

    // Minutes left, rounded up: the same picture within a minute, a new one at the next.
    sink->showCountdown("24:59", "Timer: tea — 24:59 remaining");
    // Minutes are rounded up: 24:59 and 24:01 both draw 25, so their pictures match, and 23:59
    // draws 24.
    const QImage twentyFive = drawn(*item);
    EXPECT_NE(twentyFive, plain);
    EXPECT_EQ(item->toolTip().toStdString(), "Timer: tea — 24:59 remaining") << "the tooltip says it in full";
    sink->showCountdown("24:01", "Timer: tea — 24:01 remaining");
    EXPECT_EQ(drawn(*item), twentyFive);
    sink->showCountdown("23:59", "Timer: tea — 23:59 remaining");
    const QImage twentyFour = drawn(*item);
    EXPECT_NE(twentyFour, twentyFive);

    // Hours, then the seconds of the last minute, every second.
    sink->showCountdown("2:00:00", "Alarm: wake — 2:00:00 remaining");
    // Two hours left draws a picture different from 24 minutes.
    EXPECT_NE(drawn(*item), twentyFour);
    sink->showCountdown("1:00", "Timer: tea — 1:00 remaining");
    // In the last minute every second redraws: 1:00, 0:59 and 0:58 give three different pictures.
    const QImage oneMinute = drawn(*item);
    sink->showCountdown("0:59", "Timer: tea — 0:59 remaining");
    const QImage fiftyNine = drawn(*item);
    sink->showCountdown("0:58", "Timer: tea — 0:58 remaining");
    EXPECT_NE(fiftyNine, oneMinute);
    EXPECT_NE(drawn(*item), fiftyNine);

    sink->showCountdown("", "Quillmarker");
    // An empty countdown brings back the exact plain picture and the plain tooltip. In the tray
    // the menu title never carries the countdown.
    EXPECT_EQ(drawn(*item), plain) << "the plain icon returns when the countdown ends";
    EXPECT_EQ(item->toolTip().toStdString(), "Quillmarker");
    EXPECT_EQ(item->menu().title().toStdString(), "Quillmarker") << "no text beside a tray icon";
}

}  // namespace
}  // namespace qm::test
