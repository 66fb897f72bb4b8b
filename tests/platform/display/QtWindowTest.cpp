/*
 * Exercises the Qt display adapters against real widgets. QtWindow posts key and close
 * notifications through a NotificationCenter, and QtApplicationWindows tracks the key window and
 * reports each change to it. QtMouseDownMonitor tells this program's clicks from other
 * applications'. QtMouse, QtScreens and QtScreenGeometry convert between Qt's top-left coordinates
 * and the platform's bottom-left ones. The fixture subscribes to the three window notifications
 * and records each name with its object, so tests can check which widget a notification carried.
 * Focus changes arrive through the Qt event loop, so tests pump it until the expected state
 * appears.
 */
#include "platform/qt/display/QtWindow.h"

#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/notifications/NotificationCenter.h"
#include "platform/qt/display/QtApplicationWindows.h"
#include "platform/qt/display/QtMouse.h"
#include "platform/qt/display/QtMouseDownMonitor.h"
#include "platform/qt/display/QtScreenGeometry.h"
#include "platform/qt/display/QtScreens.h"
#include "support/QtTestApplication.h"

#include <QTest>

namespace qm {
namespace {

// Ignores every close event, so close() leaves the widget shown.
class RefusesToClose final : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

class QtWindowTest : public ::testing::Test {
protected:
    QtWindowTest()
    {
        for (const auto name : {Window::didBecomeKeyNotification, Window::didResignKeyNotification,
                                Window::willCloseNotification}) {
            // The observer is added with a null object, and the tests below rely on it hearing
            // these names from every widget.
            center.addObserver(std::string(name), nullptr, [this](const Notification& notification) {
                heard.push_back({notification.name, notification.object});
            });
        }
    }

    struct Heard {
        std::string name;
        // Compared only by address, which is how a notification is matched to its widget.
        const void* object;
        friend bool operator==(const Heard&, const Heard&) = default;
    };

    QApplication& application = test::qtApplication();
    NotificationCenter center;
    QtApplicationWindows windows;
    std::vector<Heard> heard;
};

TEST_F(QtWindowTest, PostsKeyAndCloseNotificationsWithTheWidgetAsObject)
{
    QWidget first;
    QWidget second;
    QtWindow firstWindow(first, center);
    QtWindow secondWindow(second, center);
    // The window's identity is the widget's address, the same pointer its notifications carry.
    EXPECT_EQ(firstWindow.identity(), &first);

    first.show();
    first.activateWindow();
    // Activation takes effect through the event loop, so the test pumps until the window reports
    // key status.
    ASSERT_TRUE(test::pumpQtUntil([&] { return firstWindow.isKeyWindow(); }));
    EXPECT_EQ(windows.keyWindow(), &first);
    second.show();
    second.activateWindow();
    ASSERT_TRUE(test::pumpQtUntil([&] { return secondWindow.isKeyWindow(); }));
    EXPECT_FALSE(firstWindow.isKeyWindow());
    EXPECT_EQ(windows.keyWindow(), &second);
    second.close();
    // A fixed pump rather than a condition, so that a second close notification would have time to
    // show up and fail the count.
    test::pumpQtFor(std::chrono::milliseconds(20));

    const std::string become(Window::didBecomeKeyNotification);
    const std::string resign(Window::didResignKeyNotification);
    const std::string close(Window::willCloseNotification);
    // Only the first entry's place is checked; the resign and the second widget's become are
    // looked for anywhere in the list.
    ASSERT_GE(heard.size(), 4u);
    EXPECT_EQ(heard[0], (Heard{become, &first}));
    EXPECT_NE(std::find(heard.begin(), heard.end(), Heard{resign, &first}), heard.end());
    EXPECT_NE(std::find(heard.begin(), heard.end(), Heard{become, &second}), heard.end());
    EXPECT_EQ(std::count(heard.begin(), heard.end(), Heard{close, &second}), 1);
    // first is still open at this point, so no close notification may name it.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), Heard{close, &first}), 0);
}

// The application's own report of a key-window change, heard beside the
// windows' notifications; a removed handler hears nothing more.
TEST_F(QtWindowTest, TheApplicationReportsEachChangeOfTheKeyWindow)
{
    QWidget first;
    QWidget second;
    // Shadows the fixture's heard list with a plain count of handler calls.
    int heard = 0;
    windows.setKeyWindowChangedHandler([&] { ++heard; });
    first.show();
    first.activateWindow();
    // Waits for both the new key window and at least one handler call, since the two may arrive on
    // different turns of the loop.
    ASSERT_TRUE(test::pumpQtUntil([&] { return windows.keyWindow() == &first && heard > 0; }));
    int before = heard;
    second.show();
    second.activateWindow();
    ASSERT_TRUE(test::pumpQtUntil([&] { return windows.keyWindow() == &second && heard > before; }));

    // An empty handler replaces the previous one, so the later change of key window must leave the
    // count as it was.
    windows.setKeyWindowChangedHandler({});
    before = heard;
    first.activateWindow();
    ASSERT_TRUE(test::pumpQtUntil([&] { return windows.keyWindow() == &first; }));
    EXPECT_EQ(heard, before);
}

TEST_F(QtWindowTest, ARefusedCloseIsNoCloseAndDestructionIsOne)
{
    // Heap-allocated so it can be deleted while its QtWindow is still alive.
    auto* widget = new RefusesToClose;
    QtWindow window(*widget, center);
    widget->show();
    widget->close();
    EXPECT_TRUE(widget->isVisible());
    // A refused close posts no willClose notification.
    EXPECT_TRUE(std::none_of(heard.begin(), heard.end(),
                             [](const Heard& h) { return h.name == Window::willCloseNotification; }));
    // Destruction counts as the close: exactly one willClose naming this address is expected.
    // Afterwards the QtWindow reports that it is not key.
    delete widget;
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                            [&](const Heard& h) {
                                return h.name == Window::willCloseNotification && h.object == widget;
                            }),
              1);
    EXPECT_FALSE(window.isKeyWindow());
}

TEST_F(QtWindowTest, MouseMonitorsTellThisProgramsClicksFromOtherApplications)
{
    QWidget own;
    own.setGeometry(100, 100, 200, 100);
    QWidget foreign;
    foreign.setGeometry(400, 100, 200, 100);
    // Marked foreign, this widget stands for a window of another application.
    QtMouseDownMonitor::markForeignWindow(foreign);
    own.show();
    foreign.show();
    std::vector<QtMouseDownMonitor::Event> local;
    std::vector<QtMouseDownMonitor::Event> global;
    {
        // While both monitors live, the local one should see only the left click on own and the
        // global one only the right click on foreign. The middle click is expected to reach
        // neither.
        QtMouseDownMonitor localMonitor(QtMouseDownMonitor::Scope::local,
                                        [&](const QtMouseDownMonitor::Event& e) { local.push_back(e); });
        QtMouseDownMonitor globalMonitor(QtMouseDownMonitor::Scope::global,
                                         [&](const QtMouseDownMonitor::Event& e) { global.push_back(e); });
        QTest::mouseClick(&own, Qt::LeftButton, {}, QPoint(10, 20));
        QTest::mouseClick(&foreign, Qt::RightButton, {}, QPoint(5, 5));
        QTest::mouseClick(&own, Qt::MiddleButton, {}, QPoint(10, 20));
    }
    QTest::mouseClick(&own, Qt::LeftButton, {}, QPoint(10, 20));  // monitors gone

    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].window, &own);
    EXPECT_FALSE(local[0].rightButton);
    // The expected location is the widget point mapped to global Qt coordinates and then converted
    // to screen coordinates.
    EXPECT_EQ(local[0].location, QtScreenGeometry::toScreen(QPointF(own.mapToGlobal(QPoint(10, 20)))));
    ASSERT_EQ(global.size(), 1u);
    EXPECT_EQ(global[0].window, &foreign);
    EXPECT_TRUE(global[0].rightButton);
}

TEST_F(QtWindowTest, ThePointerIsInScreenCoordinatesOnEveryThread)
{
    QtMouse mouse;
    QCursor::setPos(QPoint(30, 40));
    // The expectation is built from the position read back, not from 30,40, so it holds wherever
    // the cursor actually landed.
    const Point expected = QtScreenGeometry::toScreen(QPointF(QCursor::pos()));
    EXPECT_EQ(mouse.location(), expected);
    Point fromThread;
    // location() is called off the GUI thread here and must give the same answer as on it.
    std::thread other([&] { fromThread = mouse.location(); });
    other.join();
    EXPECT_EQ(fromThread, expected);
}

TEST_F(QtWindowTest, ScreensArePlatformScreensWithThePrimaryAtTheOrigin)
{
    QtScreens screens;
    const auto all = screens.screens();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().frame.origin, (Point{0, 0}));
    ASSERT_TRUE(screens.mainScreen());
    const QRectF primary = QtScreenGeometry::primaryGeometry();
    EXPECT_EQ(all.front().frame.size, (Size{primary.width(), primary.height()}));
    // Qt's top-left coordinates and the platform's bottom-left ones, both ways.
    const Rect onScreen = QtScreenGeometry::toScreen(QRectF(10, 20, 30, 40));
    // The flip is measured from the primary screen's height. A Qt rect with top 20 and height 40
    // has its bottom at 60, so its bottom-left y is primary height minus 60.
    EXPECT_EQ(onScreen, Rect(10, primary.height() - 60, 30, 40));
    EXPECT_EQ(QtScreenGeometry::fromScreen(onScreen), QRectF(10, 20, 30, 40));
    // Accessibility rects keep Qt's top-left orientation, so this one passes through unchanged,
    // negative origin included.
    EXPECT_EQ(QtScreenGeometry::toAccessibility(QRectF(-50, -20, 30, 40)), Rect(-50, -20, 30, 40));
    // Other threads get the last answer taken on the GUI thread.
    std::vector<Screen> fromThread;
    std::thread other([&] { fromThread = screens.screens(); });
    other.join();
    // The thread's copy must equal the list taken on the GUI thread just before.
    EXPECT_EQ(fromThread, all);
}

}  // namespace
}  // namespace qm
