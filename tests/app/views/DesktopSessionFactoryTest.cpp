// The choice of the desktop the program runs on, from environments the test
// gives, and the desktop it opens: the session's where it can be opened,
// the stand-in's where it cannot, and the bundle assembled from the platform
// and the desktop chosen.
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/PlatformBundle.h"
#include "app/linux/LinuxPlatform.h"
#include "app/linux/x11/X11DesktopSession.h"
#include "app/views/DesktopSessionFactory.h"
#include "app/views/standin/StandInSession.h"
#include "platform/qt/display/QtApplicationWindows.h"
#include "platform/sim/runtime/SimClock.h"
#include "shell/OwnWindowKeyboardGuard.h"
#include "support/PrivateXSession.h"
#include "support/QtTestApplication.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace qm::test {
namespace {

using Environment = DesktopSessionFactory::Environment;

// Checks choice() alone, without opening any session.
TEST(DesktopSessionFactoryTest, ChoosesTheDesktopTheSessionAndQtAreOn)
{
    struct Case {
        const char* what;
        Environment environment;
        std::string_view desktop;
    };
    const Case cases[] = {
        {"an X11 session", {"x11", "", "xcb", false}, "X11 desktop"},
        {"an X server started without a session type", {"", "", "xcb", false}, "X11 desktop"},
        {"Qt on Wayland outside a Wayland session", {"x11", "", "wayland", false}, "X11 desktop"},
        {"a Wayland session with Qt on Wayland",
         {"wayland", "wayland-0", "wayland", false},
         "Wayland desktop"},
        // XWayland sees only X11 windows: the keys still come through the input method.
        {"a Wayland session with Qt on XWayland", {"wayland", "wayland-0", "xcb", false}, "Wayland desktop"},
        {"a Wayland session without its display", {"wayland", "", "xcb", false}, "X11 desktop"},
        // Our windows must be on the desktop whose keys we take.
        {"Qt offscreen in an X11 session", {"x11", "", "offscreen", false}, "stand-in desktop"},
        {"Qt offscreen in a Wayland session",
         {"wayland", "wayland-0", "offscreen", false},
         "stand-in desktop"},
        {"the stand-in asked for in an X11 session", {"x11", "", "xcb", true}, "stand-in desktop"},
#ifdef QM_FCITX5_ADDON
        // Where fcitx5 is the input method, the keys come through the program's module in it.
        {"KDE Plasma on Wayland", {"wayland", "wayland-0", "wayland", false, "KDE"}, "KDE Plasma desktop"},
        {"sway", {"wayland", "wayland-0", "wayland", false, "sway"}, "wlroots desktop"},
        {"a wlroots desktop named among others",
         {"wayland", "wayland-0", "wayland", false, "wlroots:foo"},
         "wlroots desktop"},
        {"KDE Plasma on X11", {"x11", "", "xcb", false, "KDE"}, "X11 desktop"},
#endif
        {"GNOME on Wayland", {"wayland", "wayland-0", "wayland", false, "GNOME"}, "Wayland desktop"},
        {"the stand-in asked for in a Wayland session",
         {"wayland", "wayland-0", "wayland", true},
         "stand-in desktop"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(DesktopSessionFactory::choice(test.environment), test.desktop) << test.what;
    }
}

// Fixture that really opens a session. application comes first so Qt exists before the windows and
// platform are built. guard uses platform's loop and notification center, so it is declared after
// platform.
class DesktopSessionFactoryOpenTest : public ::testing::Test {
protected:
    std::unique_ptr<DesktopSession> open(const Environment& environment)
    {
        // The factory reports its choice on stdout. Capturing it keeps the message for the
        // assertions and for the failure output.
        testing::internal::CaptureStdout();
        auto desktop = DesktopSessionFactory::open(environment, platform, guard);
        log = testing::internal::GetCapturedStdout();
        return desktop;
    }

    QApplication& application = qtApplication();
    TempDir folder;
    SimClock clock;
    LinuxPlatform platform{clock, "", folder / "notification-schedule.json"};
    QtApplicationWindows windows;
    OwnWindowKeyboardGuard guard{platform.loop, platform.notificationCenter, windows};
    std::string log;
};

// Every service of the bundle that differs between desktops is the desktop's.
void expectBundleOf(DesktopSession& desktop, const PlatformBundle& bundle)
{
    // Compares addresses, not values: each bundle service must be the very object the desktop
    // hands out.
    EXPECT_EQ(&bundle.eventTaps.get(), &desktop.eventTaps());
    EXPECT_EQ(&bundle.syntheticEvents.get(), &desktop.syntheticEvents());
    EXPECT_EQ(&bundle.secureInput.get(), &desktop.secureInput());
    EXPECT_EQ(&bundle.workspace.get(), &desktop.workspace());
    EXPECT_EQ(&bundle.pasteboard.get(), &desktop.pasteboard());
    EXPECT_EQ(&bundle.mouse.get(), &desktop.mouse());
    EXPECT_EQ(&bundle.accessibility.get(), &desktop.accessibility());
    EXPECT_EQ(&bundle.accessibilityTrust.get(), &desktop.accessibilityTrust());
}

TEST_F(DesktopSessionFactoryOpenTest, AnX11SessionWithoutItsServerRunsOnTheStandIn)
{
    // Points DISPLAY at a number from 9000 to 9999 taken from the process id, so process 12345
    // gives ":9345". The test expects no X server to answer there, so the factory falls back and
    // logs why.
    ScopedEnvironment display{"DISPLAY", ":" + std::to_string(9000 + ::getpid() % 1000)};
    auto desktop = open({"x11", "", "xcb", false});
    auto* standIn = dynamic_cast<StandInSession*>(desktop.get());
    ASSERT_NE(standIn, nullptr) << log;
    EXPECT_NE(log.find("no X11 desktop here (no X display); running on the stand-in desktop"),
              std::string::npos)
        << log;

    // On the StandInSession the event taps come from its StandInDesktop. The bundle's pasteboard
    // is both the desktop's and platform.pasteboard, so this session hands out the platform's
    // pasteboard.
    const PlatformBundle bundle = platform.bundle(*desktop, std::nullopt);
    expectBundleOf(*desktop, bundle);
    EXPECT_EQ(&bundle.eventTaps.get(), &standIn->desktop().eventTaps());
    EXPECT_EQ(&bundle.pasteboard.get(), &platform.pasteboard);
}

TEST_F(DesktopSessionFactoryOpenTest, AnX11SessionRunsOnItsServer)
{
    // Starts a private X server with a window manager for the factory to open.
    PrivateXSession session({.windowManager = true});
    auto desktop = open({"x11", "", "xcb", false});
    ASSERT_NE(dynamic_cast<X11DesktopSession*>(desktop.get()), nullptr) << log;
    EXPECT_NE(log.find("running on the X11 desktop"), std::string::npos) << log;
    // An X11 session brings no host window.
    EXPECT_EQ(desktop->hostWindow(), nullptr);

    const PlatformBundle bundle = platform.bundle(*desktop, std::nullopt);
    expectBundleOf(*desktop, bundle);
    // The X11 session's mouse is the platform's own object.
    EXPECT_EQ(&bundle.mouse.get(), &platform.mouse);
}

TEST_F(DesktopSessionFactoryOpenTest, TheStandInAskedForBringsItsHostWindowOnceComposed)
{
    auto desktop = open({"x11", "", "offscreen", true});
    ASSERT_NE(dynamic_cast<StandInSession*>(desktop.get()), nullptr) << log;
    EXPECT_NE(log.find("running on the stand-in desktop (as asked)"), std::string::npos) << log;
    // There is no host window until attach, and the test detaches again before the session goes.
    EXPECT_EQ(desktop->hostWindow(), nullptr);
    desktop->attach({});
    ASSERT_NE(desktop->hostWindow(), nullptr);
    desktop->detach();
}

}  // namespace
}  // namespace qm::test
