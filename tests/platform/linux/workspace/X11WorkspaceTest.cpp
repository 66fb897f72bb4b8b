// The X11 workspace against a private X server where openbox activates the
// windows of two other "applications" (fixture windows with their own class
// and process identifier).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/workspace/DesktopDocuments.h"
#include "platform/linux/workspace/X11Workspace.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "support/PrivateXSession.h"
#include "support/X11TextWindow.h"

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::X11TextWindow;

class X11WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        workspace = X11Workspace::open(loop, documents, own);
        observer = workspace->notificationCenter().addObserver(
            std::string(Workspace::didActivateApplicationNotification), nullptr,
            [this](const Notification& note) {
                const auto application =
                    note.userInfo.get<RunningApplication>(std::string(Workspace::applicationUserInfoKey));
                ASSERT_TRUE(application.has_value());
                activated.push_back(*application);
            });
    }
    void TearDown() override
    {
        if (workspace) {
            workspace->notificationCenter().removeObserver(observer);
        }
    }

    // Waits (running the main loop) until `application` is in front.
    bool frontmostBecomes(const RunningApplication& application)
    {
        return loop.runUntil([&] { return workspace->frontmostApplication() == application; }, 5.0);
    }

    test::PrivateXSession session;
    SimClock clock;
    SimMainLoop loop{clock};
    // Nothing here is opened.
    DesktopDocuments documents{QDBusConnection(QStringLiteral("qm-no-bus"))};
    const RunningApplication own{1, "com.quillmarker.app", "Quillmarker"};
    std::unique_ptr<X11Workspace> workspace;
    NotificationCenter::ObserverToken observer;
    std::vector<RunningApplication> activated;
};

TEST_F(X11WorkspaceTest, TheFrontmostApplicationFollowsTheWindowManagersActiveWindow)
{
    X11TextWindow editor("Draft — Editor", "Editor", 4242);
    X11TextWindow terminal("~ — Terminal", "Terminal", 4343);
    const RunningApplication editorApp{4242, "Editor", "Editor"};
    const RunningApplication terminalApp{4343, "Terminal", "Terminal"};

    // openbox activates each window as it maps; start from the terminal in front.
    ASSERT_TRUE(terminal.activate());
    ASSERT_TRUE(frontmostBecomes(terminalApp));
    loop.runUntilIdle();
    activated.clear();

    ASSERT_TRUE(editor.activate());
    ASSERT_TRUE(frontmostBecomes(editorApp));
    EXPECT_EQ(workspace->frontmostProcessIdentifier(), 4242);
    EXPECT_EQ(workspace->frontmostWindowTitle(), "Draft — Editor");
    // A title that changes while the window stays in front is the one told.
    {
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        const std::string renamed = "Final — Editor";
        XChangeProperty(other, editor.window(), XInternAtom(other, "_NET_WM_NAME", False),
                        XInternAtom(other, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(renamed.data()),
                        static_cast<int>(renamed.size()));
        XSync(other, False);
        XCloseDisplay(other);
        EXPECT_EQ(workspace->frontmostWindowTitle(), renamed);
    }

    ASSERT_TRUE(terminal.activate());
    ASSERT_TRUE(frontmostBecomes(terminalApp));
    ASSERT_TRUE(editor.activate());
    ASSERT_TRUE(frontmostBecomes(editorApp));
    loop.runUntil([&] { return activated.size() >= 3; }, 2.0);
    // Each switch once; the None the window manager passes through is no application.
    std::vector<RunningApplication> expected{editorApp, terminalApp, editorApp};
    EXPECT_EQ(activated, expected);

    // Activation through the workspace, and what runs.
    ASSERT_TRUE(workspace->activate(4343));
    ASSERT_TRUE(frontmostBecomes(terminalApp));
    EXPECT_FALSE(workspace->activate(999999));
    const std::vector<RunningApplication> running = workspace->runningApplications();
    EXPECT_EQ(running.front(), own);
    EXPECT_NE(std::find(running.begin(), running.end(), editorApp), running.end());
    EXPECT_NE(std::find(running.begin(), running.end(), terminalApp), running.end());
}

// Two windows of one application are told apart: the keyboard going from one
// to the other is a change of window, though not of application.
TEST_F(X11WorkspaceTest, TheFrontmostWindowIsToldApartWithinAnApplication)
{
    X11TextWindow draft("Draft — Editor", "Editor", 4242);
    X11TextWindow other("Other — Editor", "Editor", 4242);
    const auto frontmostWindowBecomes = [&](const X11TextWindow& window) {
        return loop.runUntil([&] { return workspace->frontmostWindowIdentifier() == window.window(); }, 5.0);
    };
    ASSERT_TRUE(draft.activate());
    ASSERT_TRUE(frontmostWindowBecomes(draft));
    ASSERT_TRUE(other.activate());
    ASSERT_TRUE(frontmostWindowBecomes(other));
    EXPECT_EQ(workspace->frontmostProcessIdentifier(), 4242);
    ASSERT_TRUE(draft.activate());
    EXPECT_TRUE(frontmostWindowBecomes(draft));
}

// Sets a window's title from another client, as its toolkit would:
// _NET_WM_NAME, and WM_NAME after it where `alsoLegacyName`.
void renameWindow(unsigned long window, const std::string& title, bool alsoLegacyName)
{
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XChangeProperty(other, window, XInternAtom(other, "_NET_WM_NAME", False),
                    XInternAtom(other, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    if (alsoLegacyName) {
        XStoreName(other, window, title.c_str());
    }
    XSync(other, False);
    XCloseDisplay(other);
}

// The active window's title is followed: told after the activation of its
// application, at each rename while it stays in front (a toolkit's two
// properties are one rename), and no longer once another window is in front.
TEST_F(X11WorkspaceTest, TheTitleOfTheWindowInFrontIsAnnounced)
{
    ASSERT_TRUE(workspace->announcesWindowTitles());
    std::vector<std::string> told;
    const auto titles = workspace->notificationCenter().addObserver(
        std::string(Workspace::didChangeFrontmostWindowTitleNotification), nullptr,
        [&](const Notification& note) {
            const auto application =
                note.userInfo.get<RunningApplication>(std::string(Workspace::applicationUserInfoKey));
            const auto title = note.userInfo.get<std::string>(std::string(Workspace::windowTitleUserInfoKey));
            ASSERT_TRUE(application.has_value() && application->bundleIdentifier && title.has_value());
            told.push_back(*application->bundleIdentifier + ": " + *title);
        });
    const auto activations = workspace->notificationCenter().addObserver(
        std::string(Workspace::didActivateApplicationNotification), nullptr,
        [&](const Notification&) { told.emplace_back("activated"); });
    const auto toldAlready = [&](const std::string& what) {
        return loop.runUntil([&] { return std::find(told.begin(), told.end(), what) != told.end(); }, 5.0);
    };

    X11TextWindow editor("Draft — Editor", "Editor", 4242);
    X11TextWindow terminal("~ — Terminal", "Terminal", 4343);
    ASSERT_TRUE(terminal.activate());
    ASSERT_TRUE(toldAlready("Terminal: ~ — Terminal"));
    told.clear();

    ASSERT_TRUE(editor.activate());
    ASSERT_TRUE(toldAlready("Editor: Draft — Editor"));
    EXPECT_EQ(told, (std::vector<std::string>{"activated", "Editor: Draft — Editor"}));
    EXPECT_EQ(workspace->frontmostWindowTitle(), "Draft — Editor");

    // The terminal was followed while it was in front; its rename now is not
    // told. Renames read before the workspace looks are told as the last
    // one, so each is waited for.
    told.clear();
    renameWindow(editor.window(), "Final — Editor", true);
    ASSERT_TRUE(toldAlready("Editor: Final — Editor"));
    renameWindow(terminal.window(), "make — Terminal", true);
    renameWindow(editor.window(), "Third — Editor", false);
    ASSERT_TRUE(toldAlready("Editor: Third — Editor"));
    EXPECT_EQ(told, (std::vector<std::string>{"Editor: Final — Editor", "Editor: Third — Editor"}));

    // Keys stamping the window's user time pause the following; a rename
    // among them is still told when the pause ends.
    Display* typist = XOpenDisplay(nullptr);
    ASSERT_NE(typist, nullptr);
    for (long stamp = 1; stamp <= 3; ++stamp) {
        XChangeProperty(typist, editor.window(), XInternAtom(typist, "_NET_WM_USER_TIME", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&stamp), 1);
        XSync(typist, False);
    }
    XCloseDisplay(typist);
    renameWindow(editor.window(), "Fourth — Editor", true);
    ASSERT_TRUE(toldAlready("Editor: Fourth — Editor"));
    EXPECT_EQ(told.back(), "Editor: Fourth — Editor");
    EXPECT_EQ(std::count(told.begin(), told.end(), "Editor: Fourth — Editor"), 1);

    workspace->notificationCenter().removeObserver(titles);
    workspace->notificationCenter().removeObserver(activations);
}

TEST_F(X11WorkspaceTest, OurOwnWindowsAreTheCurrentApplication)
{
    X11TextWindow ours("Notes", "quillmarker", own.processIdentifier);
    ASSERT_TRUE(ours.activate());
    EXPECT_TRUE(frontmostBecomes(own));
}

// Beside a keyboard that takes up keys on a thread of its own, the window in
// front is the keyboard's (the one its last key was typed in), and a switch
// heard here changes the application in front, and is told, only once the
// keyboard caught up with the keys typed before it.
TEST_F(X11WorkspaceTest, BesideAKeyboardTheSwitchWaitsForItsKeys)
{
    X11TextWindow editor("Draft — Editor", "Editor", 4242);
    X11TextWindow terminal("~ — Terminal", "Terminal", 4343);
    const RunningApplication editorApp{4242, "Editor", "Editor"};
    const RunningApplication terminalApp{4343, "Terminal", "Terminal"};
    ASSERT_TRUE(terminal.activate());
    ASSERT_TRUE(frontmostBecomes(terminalApp));

    std::mutex mutex;
    std::condition_variable changed;
    int catchUps = 0;
    bool caughtUp = false;
    std::atomic<std::uint64_t> keyboardWindow{terminal.window()};
    X11Workspace::Keys keys{
        .activeWindow = [&] { return keyboardWindow.load(); },
        .catchUp =
            [&] {
                std::unique_lock lock(mutex);
                ++catchUps;
                changed.notify_all();
                changed.wait(lock, [&] { return caughtUp; });
            },
    };
    auto held = X11Workspace::open(loop, documents, own, std::move(keys));
    // Before `held` goes, whatever happened: its thread may be waiting.
    struct CatchUpAtEnd {
        std::function<void()> catchUp;
        ~CatchUpAtEnd() { catchUp(); }
    } catchUpAtEnd{[&] {
        std::lock_guard lock(mutex);
        caughtUp = true;
        changed.notify_all();
    }};
    std::vector<RunningApplication> told;
    const auto activations = held->notificationCenter().addObserver(
        std::string(Workspace::didActivateApplicationNotification), nullptr, [&](const Notification& note) {
            if (const auto application =
                    note.userInfo.get<RunningApplication>(std::string(Workspace::applicationUserInfoKey))) {
                told.push_back(*application);
            }
        });
    ASSERT_EQ(held->frontmostApplication(), terminalApp);

    ASSERT_TRUE(editor.activate());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return catchUps == 1; }));
    }
    // Heard here, not yet by the keyboard, nor told.
    EXPECT_EQ(held->frontmostWindowIdentifier(), terminal.window());
    loop.runUntilIdle();
    EXPECT_EQ(held->frontmostApplication(), terminalApp);
    EXPECT_TRUE(told.empty());

    keyboardWindow = editor.window();
    catchUpAtEnd.catchUp();
    EXPECT_TRUE(loop.runUntil([&] { return !told.empty(); }, 5.0));
    EXPECT_EQ(told, std::vector<RunningApplication>{editorApp});
    EXPECT_EQ(held->frontmostApplication(), editorApp);
    EXPECT_EQ(held->frontmostWindowIdentifier(), editor.window());
    // A keyboard that knows no window yet leaves the window to the workspace.
    keyboardWindow = 0;
    EXPECT_EQ(held->frontmostWindowIdentifier(), editor.window());
    EXPECT_EQ(catchUps, 1);
    held->notificationCenter().removeObserver(activations);
}

}  // namespace
}  // namespace qm
