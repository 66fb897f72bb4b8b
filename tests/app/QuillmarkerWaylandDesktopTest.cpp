// The real program in a GNOME Wayland session of the test's own (a headless
// GNOME Shell), with its keyboard engine as the input source, beside a GTK
// entry of another process that the compositor types into as a person would.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "support/ChildProcess.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/LineReader.h"
#include "support/ScopedEnvironment.h"
#include "support/ShellCommand.h"
#include "support/TempDir.h"

namespace qm {
namespace {

using test::command;

using namespace std::chrono_literals;
using test::GtkImEntryApp;
using test::HeadlessGnomeShell;

// The program, its standard output and error read line by line.
class Program {
public:
    Program()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        test::ChildProcess::Options options;
        options.stdoutFd = fds[1];
        process_ = test::ChildProcess({"/bin/sh", "-c", "exec \"$0\" 2>&1", QM_EXECUTABLE}, options);
        close(fds[1]);
        fd_ = fds[0];
        lines_ = test::LineReader(fd_);
    }
    ~Program()
    {
        process_.stop();
        close(fd_);
    }
    bool waitFor(const std::string& fragment, std::chrono::milliseconds limit = 30s)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            const std::string line = lines_.next(200ms);
            if (!line.empty()) {
                output_ += line + "\n";
            }
            if (line.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    const std::string& output() const { return output_; }
    // Asks the program to quit; its last lines can still be read.
    void stop() { kill(process_.pid(), SIGTERM); }

private:
    test::ChildProcess process_;
    test::LineReader lines_;
    int fd_ = -1;
    std::string output_;
};

TEST(QuillmarkerWaylandDesktopTest, CapturesFromAGtkEntryThroughTheInputMethod)
{
    if (!HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "needs gnome-shell";
    }
    test::TempDir components;
    {
        // The desktop's own components beside ours, never an installed copy of ours.
        for (const auto& installed : std::filesystem::directory_iterator("/usr/share/ibus/component")) {
            if (installed.path().filename() != "quillmarker.xml") {
                std::filesystem::copy(installed.path(), components / installed.path().filename());
            }
        }
        std::ifstream shipped(QM_IBUS_COMPONENT);
        std::stringstream xml;
        xml << shipped.rdbuf();
        std::string component = xml.str();
        component.replace(component.find("@EXEC@"), 6, "/bin/true");
        std::ofstream(components / "quillmarker.xml") << component;
    }
    test::TempDir home;
    std::filesystem::create_directories(home / "config/com.quillmarker.app");
    std::ofstream(home / "config/com.quillmarker.app/defaults.json")
        << R"({"hasCompletedOnboarding": true, "hasSelectedShortcut": true})";
    test::ScopedEnvironment homeVariable{"HOME", home.path().string()};
    test::ScopedEnvironment data{"XDG_DATA_HOME", (home / "data").string()};
    test::ScopedEnvironment config{"XDG_CONFIG_HOME", (home / "config").string()};
    test::ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", (home / "Documents").string()};
    test::ScopedEnvironment sessionType{"XDG_SESSION_TYPE", "wayland"};
    test::ScopedEnvironment platform{"QT_QPA_PLATFORM", std::nullopt};
    // After the folders: the settings service the shell starts keeps them under its XDG_CONFIG_HOME,
    // where the program reads them.
    HeadlessGnomeShell shell(components.path());

    // The person's layout has é on it, and they agreed on an earlier start
    // that the program's engines take their layouts' places.
    command("gsettings set org.gnome.desktop.input-sources sources \"[('xkb', 'fr')]\"");
    std::filesystem::create_directories(home / "data/com.quillmarker.app");
    std::ofstream(home / "data/com.quillmarker.app/input-sources-agreed") << "agreed\n";

    Program program;
    // It puts the engines back once it answers for them.
    ASSERT_TRUE(program.waitFor("input sources are in place again")) << program.output();
    EXPECT_NE(program.output().find("running on the Wayland desktop"), std::string::npos) << program.output();
    EXPECT_NE(program.output().find("the engine answers for"), std::string::npos) << program.output();
    ASSERT_TRUE(program.waitFor("Event tap successfully started"))
        << program.output() << command("gsettings get org.gnome.desktop.input-sources sources");
    // A new window takes the focus from the program's own.
    GtkImEntryApp entry;

    // Each key held until the field shows it: the compositor's virtual
    // keyboard lets go of Shift faster than any hand, and a key still on its
    // way through the input method would then arrive unshifted (with either
    // engine).
    std::string shown;
    for (const char32_t c : std::u32string_view(U"héllo //note")) {
        shown += c == U'é' ? "é" : std::string(1, static_cast<char>(c));
        shell.pressKeysym(c, true);
        ASSERT_EQ(entry.waitForText(shown), shown) << program.output();
        shell.pressKeysym(c, false);
    }
    shell.tapKeysym(XKB_KEY_space);
    ASSERT_TRUE(program.waitFor("Entered Capture Mode")) << program.output();
    // The trigger left the field, and its Space never reached it.
    EXPECT_EQ(entry.waitForText("héllo "), "héllo ") << program.output();
    shell.type(U"buy milk");
    const auto shots = std::filesystem::path(QM_EXECUTABLE).parent_path() / "screenshots";
    std::filesystem::create_directories(shots);
    const auto popup = shell.screenshot(0, 0, 1280, 800, shots / "wayland-capture-popup.png");
    EXPECT_GT(popup.width, 0);
    shell.tapKeysym(XKB_KEY_Return);
    ASSERT_TRUE(program.waitFor("Successfully sent capture")) << program.output();
    std::ifstream note(home / "Documents/Quillmarker/Quick Capture.md");
    std::stringstream text;
    text << note.rdbuf();
    EXPECT_NE(text.str().find("] buy milk\n"), std::string::npos) << text.str() << program.output();
    // The line went into the capture alone: the field kept what came before the trigger.
    EXPECT_EQ(entry.text(300ms), "héllo ");
    // And the field has its keys back.
    shell.type(U"ok");
    EXPECT_EQ(entry.waitForText("héllo ok"), "héllo ok") << (program.waitFor("never", 1s), program.output());

    // Quitting gives the person their own sources back.
    EXPECT_EQ(command("gsettings get org.gnome.desktop.input-sources sources"),
              "[('ibus', 'quillmarker-fr')]");
    program.stop();
    EXPECT_TRUE(program.waitFor("Quillmarker stopped")) << program.output();
    EXPECT_EQ(command("gsettings get org.gnome.desktop.input-sources sources"), "[('xkb', 'fr')]");
}

}  // namespace
}  // namespace qm
