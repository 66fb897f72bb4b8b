// The Wayland workspace over the accessibility bus. The bus's focus and
// window events are the same whatever the display server, so these run on the
// accessibility tests' X server, where openbox activates each fixture window
// as it opens and the window under it when it closes. Nothing reads the bus
// again unless an event comes: what these see, the events brought.

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/accessibility/AccessibilityBusSession.h"
#include "platform/linux/workspace/DesktopDocuments.h"
#include "platform/linux/workspace/WaylandWorkspace.h"
#include "support/TextFieldApp.h"

namespace qm {
namespace {

using test::AccessibilityBusSession;
using test::TextFieldApp;

class WaylandWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The accessibility listens to the bus before a fixture starts: an
        // application starting meanwhile learns which events are listened
        // to without these, and its window, not yet active when the desktop
        // was read, tells nothing of the focus it takes.
        ASSERT_TRUE(session.worker->run([] {}, std::chrono::seconds(10)));
        workspace = std::make_unique<WaylandWorkspace>(session.loop, documents, own, accessibility.get());
        observer = workspace->notificationCenter().addObserver(
            std::string(Workspace::didActivateApplicationNotification), nullptr,
            [this](const Notification& note) {
                const auto application =
                    note.userInfo.get<RunningApplication>(std::string(Workspace::applicationUserInfoKey));
                ASSERT_TRUE(application.has_value());
                activated.push_back(application->processIdentifier);
            });
    }
    void TearDown() override
    {
        workspace->notificationCenter().removeObserver(observer);
        workspace.reset();
    }

    // Waits (running Qt's loop, which takes the announcements) until `pid` is
    // in front and announced; the failure says what was.
    ::testing::AssertionResult frontmostBecomes(pid_t pid)
    {
        if (test::pumpQtUntil([&] {
                return workspace->frontmostProcessIdentifier() == pid && !activated.empty() &&
                       activated.back() == pid;
            })) {
            return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure();
        failure << "in front: " << workspace->frontmostProcessIdentifier().value_or(0) << ", announced:";
        for (const std::int32_t announced : activated) {
            failure << " " << announced;
        }
        // Asked now, the bus is read again when no window is known active:
        // an application on it that took the focus without telling shows here.
        AXValue focused;
        if (accessibility->systemWideElement().copyAttributeValue(AXAttribute::focusedUIElement, focused) ==
                AXError::success &&
            focused.asElement()) {
            failure << "; the focused element read now is in " << focused.asElement()->pid();
        }
        return failure;
    }

    AccessibilityBusSession& session = AccessibilityBusSession::shared();
    std::shared_ptr<AtSpiAccessibility> accessibility = session.makeAccessibility();
    // Nothing here is opened.
    DesktopDocuments documents{QDBusConnection(QStringLiteral("qm-no-bus"))};
    const RunningApplication own{1, "com.quillmarker.app", "Quillmarker"};
    std::unique_ptr<WaylandWorkspace> workspace;
    NotificationCenter::ObserverToken observer;
    std::vector<std::int32_t> activated;
};

TEST_F(WaylandWorkspaceTest, TheFrontmostApplicationFollowsTheFocusFromOneApplicationToAnother)
{
    TextFieldApp gtk(TextFieldApp::Toolkit::gtk);
    ASSERT_TRUE(frontmostBecomes(gtk.pid()));
    const std::optional<RunningApplication> gtkApplication = workspace->frontmostApplication();
    ASSERT_TRUE(gtkApplication.has_value());
    // Named as the bus names it.
    EXPECT_EQ(gtkApplication->bundleIdentifier, "gtk_text_fixture");
    EXPECT_EQ(gtkApplication->localizedName, "gtk_text_fixture");
    activated.clear();

    // The focus moving inside the application in front announces nothing:
    // the next announcement is the next application's.
    gtk.command("focus view");
    {
        TextFieldApp qt(TextFieldApp::Toolkit::qt);
        ASSERT_TRUE(frontmostBecomes(qt.pid()));
        EXPECT_EQ(activated, (std::vector<std::int32_t>{qt.pid()}));
        EXPECT_EQ(workspace->runningApplications(),
                  (std::vector<RunningApplication>{own, *workspace->frontmostApplication()}));
        EXPECT_TRUE(workspace->activate(qt.pid()));
        // The compositor raises no window for another client.
        EXPECT_FALSE(workspace->activate(gtk.pid()));
    }
    // Its window gone, the one beneath it has the focus again.
    ASSERT_TRUE(frontmostBecomes(gtk.pid()));
    EXPECT_EQ(workspace->frontmostApplication(), gtkApplication);
}

// The application that holds the focus on the bus may leave it while the
// window that has the keyboard says nothing (its toolkit never heard it had
// lost the keyboard, or tells nothing of getting it back): once that
// application is gone, the active window is looked for again.
TEST_F(WaylandWorkspaceTest, WhenTheApplicationInFrontLeavesTheBusTheActiveWindowIsInFrontThoughItToldNothing)
{
    auto qt = std::make_unique<TextFieldApp>(TextFieldApp::Toolkit::qt);
    ASSERT_TRUE(frontmostBecomes(qt->pid()));
    TextFieldApp gtk(TextFieldApp::Toolkit::gtk);
    ASSERT_TRUE(frontmostBecomes(gtk.pid()));
    // Beneath, Qt's label says it took the focus; GTK's window keeps the
    // keyboard and has no reason to tell.
    qt->command("announce label");
    ASSERT_TRUE(frontmostBecomes(qt->pid()));

    qt.reset();
    ASSERT_TRUE(frontmostBecomes(gtk.pid()));
    EXPECT_EQ(workspace->frontmostApplication()->localizedName, "gtk_text_fixture");
}

// A toolkit whose bridge comes up after its window took the focus (Qt's
// registers asynchronously) tells no focus event: its registering on the bus
// is when it is read.
TEST_F(WaylandWorkspaceTest, AnApplicationThatFocusedBeforeJoiningTheBusIsInFrontOnceItJoins)
{
    TextFieldApp late(TextFieldApp::Toolkit::gtk, true);
    ASSERT_TRUE(frontmostBecomes(late.pid()));
    EXPECT_EQ(workspace->frontmostApplication()->localizedName, "gtk_text_fixture");
}

// The focus may pass through no window at all while it moves inside the
// application in front (a widget gives it up before the next takes it): that
// application is not announced again. Told straight, as the bus would tell.
TEST_F(WaylandWorkspaceTest, AnApplicationIsAnnouncedOncePerChangeOfApplication)
{
    struct Focus {
        std::int32_t pid;
        const char* name;
    };
    struct Case {
        const char* what;
        std::vector<Focus> focus;
        std::vector<std::int32_t> announced;
    };
    constexpr std::int32_t gtk = 100;
    constexpr std::int32_t qt = 200;
    const Case cases[] = {
        {"through no window and back", {{gtk, "gtk"}, {0, ""}, {gtk, "gtk"}}, {gtk}},
        {"to another application and back",
         {{gtk, "gtk"}, {qt, "qt"}, {0, ""}, {gtk, "gtk"}},
         {gtk, qt, gtk}},
        {"named late", {{gtk, ""}, {gtk, "gtk"}}, {gtk}},
        {"ours, through no window and back",
         {{own.processIdentifier, ""}, {0, ""}, {own.processIdentifier, ""}},
         {own.processIdentifier}},
    };
    constexpr std::int32_t last = 999;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaylandWorkspace told(session.loop, documents, own, nullptr);
        std::vector<std::int32_t> announced;
        const auto token = told.notificationCenter().addObserver(
            std::string(Workspace::didActivateApplicationNotification), nullptr,
            [&](const Notification& note) {
                const auto application =
                    note.userInfo.get<RunningApplication>(std::string(Workspace::applicationUserInfoKey));
                ASSERT_TRUE(application.has_value());
                announced.push_back(application->processIdentifier);
            });
        for (const Focus& focus : c.focus) {
            told.applicationFocused(focus.pid, focus.name);
        }
        // An application told last: once it is announced, all before it were.
        told.applicationFocused(last, "last");
        ASSERT_TRUE(test::pumpQtUntil([&] { return !announced.empty() && announced.back() == last; }));
        announced.pop_back();
        EXPECT_EQ(announced, c.announced);
        told.notificationCenter().removeObserver(token);
    }
}

}  // namespace
}  // namespace qm
