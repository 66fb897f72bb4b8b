// The GNOME desktop on the Linux platform (a headless GNOME Shell with its
// XWayland), while Wayland applications have the focus and the program
// has no window: what the program copies is pasted there, the input sources
// it took are the person's again when it ends, and the application in front
// follows the focus from window to window.
//
// Each test runs in a process of its own, with a shell of its own: GLib keeps
// one session bus connection for the whole process, and so does the
// accessibility library for its bus, and the desktop's settings (dconf) write
// through the first, so the headless shell's buses must be the first the
// process talks to. The test process only starts that process and reports
// what it found, as often as it is asked to (a repeated run, or after
// another test's shell).

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include "app/linux/LinuxPlatform.h"
#include "app/linux/gnome/GnomeDesktopSession.h"
#include "platform/qt/display/QtApplicationWindows.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/workspace/Workspace.h"
#include "shell/OwnWindowKeyboardGuard.h"
#include "support/ChildProcess.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/QtTestApplication.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace qm {
namespace {

using test::GtkImEntryApp;
using test::HeadlessGnomeShell;
using Sources = std::vector<GnomeInputSources::Source>;

// The sources as the desktop's own settings (dconf, on the shell's session bus) have them.
Sources desktopSources()
{
    GSettings* settings = g_settings_new(GnomeInputSources::schema);
    GVariant* value = g_settings_get_value(settings, "sources");
    Sources sources;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const gchar* type = nullptr;
    const gchar* id = nullptr;
    while (g_variant_iter_next(&iter, "(&s&s)", &type, &id)) {
        sources.push_back({type, id});
    }
    g_variant_unref(value);
    g_object_unref(settings);
    return sources;
}

void setDesktopSources(const char* text)
{
    GSettings* settings = g_settings_new(GnomeInputSources::schema);
    GVariant* value = g_variant_parse(G_VARIANT_TYPE("a(ss)"), text, nullptr, nullptr, nullptr);
    g_settings_set_value(settings, "sources", value);
    g_settings_sync();
    g_object_unref(settings);
}

// Set in the process that runs one test for the test process.
constexpr const char* linuxPlatformOwnProcess = "QM_LINUX_PLATFORM_WAYLAND_OWN_PROCESS";

bool inTheTestsOwnProcess()
{
    return std::getenv(linuxPlatformOwnProcess) != nullptr;
}

bool waylandShellCanRun()
{
    return HeadlessGnomeShell::installed() && access("/usr/bin/Xwayland", X_OK) == 0 &&
           GnomeInputSources::available();
}

// In the test process: runs the current test in a process of its own, and
// fails where it failed. True there; false in that process, which runs the
// test itself.
bool ranInItsOwnProcess()
{
    if (inTheTestsOwnProcess()) {
        return false;
    }
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    test::TempDir folder;
    const auto outputPath = folder / "output";
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0) {
        ADD_FAILURE() << "cannot write " << outputPath;
        return true;
    }
    std::optional<int> status;
    {
        const test::ScopedEnvironment mark(linuxPlatformOwnProcess, "1");
        test::ChildProcess run({"/proc/self/exe", "--gtest_filter=" + name, "--gtest_repeat=1"},
                               {.stdoutFd = output, .stdinFd = -1, .keepOpen = {}, .quiet = false});
        close(output);
        // Only a hang comes near this: the suite's own limit is longer.
        status = run.waitForExit(std::chrono::minutes(5));
    }
    std::ifstream in(outputPath);
    std::stringstream text;
    text << in.rdbuf();
    const bool passed = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    EXPECT_TRUE(passed) << (status ? "" : "still running after 5 minutes\n") << text.str();
    return true;
}

class LinuxPlatformWaylandTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!inTheTestsOwnProcess() || !waylandShellCanRun()) {
            return;
        }
        (void)test::qtApplication();
        // The daemon reads the keyboard's component from the shell's component folder.
        components_ = new test::TempDir;
        {
            std::ifstream in(QM_IBUS_COMPONENT);
            std::stringstream xml;
            xml << in.rdbuf();
            std::ofstream(*components_ / "quillmarker.xml") << xml.str();
        }
        try {
            shell_ = new HeadlessGnomeShell(components_->path(), {.xwayland = true});
        } catch (const std::exception& error) {
            whyNoShell_ = error.what();
        }
    }
    static void TearDownTestSuite()
    {
        delete shell_;
        shell_ = nullptr;
        delete components_;
        components_ = nullptr;
    }
    void SetUp() override
    {
        if (!waylandShellCanRun()) {
            GTEST_SKIP() << "needs gnome-shell, xwayland and GNOME's settings schemas";
        }
        if (!whyNoShell_.empty()) {
            FAIL() << whyNoShell_;
        }
    }

    std::unique_ptr<GnomeDesktopSession> openDesktop()
    {
        platform = std::make_unique<LinuxPlatform>(clock, "", data / "notification-schedule.json");
        guard =
            std::make_unique<OwnWindowKeyboardGuard>(platform->loop, platform->notificationCenter, windows);
        return std::make_unique<GnomeDesktopSession>(DesktopContext{.platform = *platform, .guard = *guard});
    }

    HeadlessGnomeShell& shell() { return *shell_; }

    static inline test::TempDir* components_ = nullptr;
    static inline HeadlessGnomeShell* shell_ = nullptr;
    static inline std::string whyNoShell_;
    test::ScopedEnvironment session{"XDG_SESSION_TYPE", "wayland"};
    test::TempDir data;
    SimClock clock;
    // Made with the desktop, once the shell's buses are there.
    std::unique_ptr<LinuxPlatform> platform;
    QtApplicationWindows windows;
    std::unique_ptr<OwnWindowKeyboardGuard> guard;
};

TEST_F(LinuxPlatformWaylandTest, CopiesReachTheFocusedApplicationAndTheSourcesComeBackAtTheEnd)
{
    if (ranInItsOwnProcess()) {
        return;
    }
    setDesktopSources("[('xkb', 'us'), ('xkb', 'de')]");
    GtkImEntryApp entry;

    auto desktop = openDesktop();
    ASSERT_NE(desktop->xwaylandClipboard(), nullptr);
    Pasteboard& clipboard = desktop->pasteboard();
    EXPECT_EQ(&clipboard, desktop->xwaylandClipboard());
    clipboard.clearContents();
    clipboard.declareTypes({std::string(Pasteboard::typeString)});
    ASSERT_TRUE(clipboard.setString("4", Pasteboard::typeString));
    // The compositor hands the X selection on to Wayland clients when it
    // notices the new owner: a paste before then finds nothing, and a person
    // would paste again.
    std::string pasted;
    for (int attempt = 0; attempt < 5 && pasted != "4"; ++attempt) {
        shell().pressKeysym(XKB_KEY_Control_L, true);
        shell().tapKeysym(XKB_KEY_v);
        shell().pressKeysym(XKB_KEY_Control_L, false);
        pasted = entry.waitForText("4", std::chrono::seconds(3));
    }
    EXPECT_EQ(pasted, "4");

    ASSERT_NE(desktop->inputSourcesTrust(), nullptr);
    EXPECT_EQ(&desktop->accessibilityTrust(), desktop->inputSourcesTrust());
    ASSERT_NO_THROW(desktop->inputSourcesTrust()->grant());
    EXPECT_EQ(desktopSources(), (Sources{{"ibus", "quillmarker-us"}, {"ibus", "quillmarker-de"}}));
    EXPECT_TRUE(desktop->accessibilityTrust().isProcessTrusted());

    desktop.reset();
    EXPECT_EQ(desktopSources(), (Sources{{"xkb", "us"}, {"xkb", "de"}}));
}

// Nothing reads the bus again unless it says the focus moved: each
// application seen in front here, an event brought.
TEST_F(LinuxPlatformWaylandTest, TheApplicationInFrontFollowsTheFocusFromWindowToWindow)
{
    if (ranInItsOwnProcess()) {
        return;
    }
    auto desktop = openDesktop();
    ASSERT_NE(desktop->accessibilityBus(), nullptr);
    ASSERT_TRUE(desktop->accessibilityBus()->trust().setEnabled(true));
    Workspace& workspace = desktop->workspace();
    const auto frontmostBecomes = [&workspace](pid_t pid) {
        return test::pumpQtUntil([&] { return workspace.frontmostProcessIdentifier() == pid; },
                                 std::chrono::seconds(10));
    };

    GtkImEntryApp first;
    ASSERT_TRUE(frontmostBecomes(first.pid()));
    const std::optional<RunningApplication> application = workspace.frontmostApplication();
    ASSERT_TRUE(application.has_value());
    EXPECT_EQ(application->bundleIdentifier, "gtk_im_entry_fixture");
    {
        GtkImEntryApp second;
        ASSERT_TRUE(frontmostBecomes(second.pid()));
    }
    // Its window gone, the compositor gives the focus back to the first.
    EXPECT_TRUE(frontmostBecomes(first.pid()));
}

}  // namespace
}  // namespace qm
