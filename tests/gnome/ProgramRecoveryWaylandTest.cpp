// The real program in a headless GNOME Shell, its engines the person's input
// sources, as a person meets it after a crash and while typing in a capture:
// the keyboard and capture keep working.

#include <chrono>
#include <filesystem>
#include <string>

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/ShellCommand.h"
#include "support/WaylandProgramDesktop.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::GtkImEntryApp;
using test::HeadlessGnomeShell;
using test::WaylandProgram;
using test::WaylandProgramDesktop;

namespace programState = test::programState;

// Killed (SIGKILL) with its engines still the input sources, the program
// leaves the desktop with no engine: the keys go straight to the field. When
// it starts again, capture works again at once, in the field the person was
// typing in, with no input source switched by hand.
TEST(ProgramRecoveryWaylandTest, CaptureWorksAgainWhenTheProgramStartsAfterACrash)
{
    if (!HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "needs gnome-shell";
    }
    WaylandProgramDesktop desktop("[('xkb', 'fr')]", {});
    HeadlessGnomeShell& shell = desktop.shell();
    const std::string engines = "[('ibus', 'quillmarker-fr')]";
    {
        WaylandProgram crashed(QM_EXECUTABLE);
        ASSERT_TRUE(test::startedWithEngines(crashed, engines));
        ASSERT_EQ(test::daemonEngineOnceItIs("quillmarker-fr"), "quillmarker-fr") << crashed.everything();
        ASSERT_EQ(kill(crashed.pid(), SIGKILL), 0);
        ASSERT_TRUE(crashed.waitForExit(10s));
    }
    // What a crash leaves: the sources are still the engines'.
    ASSERT_EQ(test::command("gsettings get org.gnome.desktop.input-sources sources"), engines);

    // A window opened meanwhile still gets its keys, from the desktop itself.
    GtkImEntryApp entry;
    ASSERT_TRUE(test::typeSeen(shell, entry, "", U"là ", ""));

    WaylandProgram program(QM_EXECUTABLE);
    ASSERT_TRUE(test::startedWithEngines(program, engines));
    // The desktop uses the engine again for the field that has the keyboard.
    ASSERT_EQ(test::daemonEngineOnceItIs("quillmarker-fr"), "quillmarker-fr") << program.everything();
    ASSERT_TRUE(test::typeSeen(shell, entry, "là ", U"héllo //note", "")) << program.everything();
    shell.tapKeysym(XKB_KEY_space);
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"), 30s)) << program.everything();
    EXPECT_EQ(entry.waitForText("là héllo "), "là héllo ") << program.everything();
    shell.type(U"x");
    shell.tapKeysym(XKB_KEY_Return);
    ASSERT_TRUE(test::landed(program, desktop, "] x\n"));
    EXPECT_EQ(entry.text(300ms), "là héllo ");
    const std::string notes = desktop.notesText();
    EXPECT_EQ(notes.find("] x\n"), notes.rfind("] x\n")) << "the line landed more than once:\n" << notes;

    // Quitting gives the person their own sources back.
    EXPECT_TRUE(program.stop()) << program.everything();
    EXPECT_EQ(test::command("gsettings get org.gnome.desktop.input-sources sources"), "[('xkb', 'fr')]");
}

// A desktop that sets an engine of its own over the program's while the
// program's is the current source (as the shell does late at its start, at a
// login) would leave every key away from the program: it asks for the
// current source's engine again, each time, and capture works.
TEST(ProgramRecoveryWaylandTest, TheEngineComesBackWhenTheDesktopSetsAnotherOverIt)
{
    if (!HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "needs gnome-shell";
    }
    WaylandProgramDesktop desktop("[('xkb', 'fr')]", {});
    HeadlessGnomeShell& shell = desktop.shell();
    WaylandProgram program(QM_EXECUTABLE);
    ASSERT_TRUE(test::startedWithEngines(program, "[('ibus', 'quillmarker-fr')]"));
    // A field has the keyboard: the daemon answers a change of engine once
    // it made it there.
    GtkImEntryApp entry;
    ASSERT_EQ(test::daemonEngineOnceItIs("quillmarker-fr"), "quillmarker-fr") << program.everything();
    for (int time = 1; time <= 3; ++time) {
        SCOPED_TRACE(time);
        test::command("ibus engine xkb:us::eng 2>&1");
        ASSERT_EQ(test::daemonEngineOnceItIs("quillmarker-fr"), "quillmarker-fr") << program.everything();
    }
    ASSERT_TRUE(test::typeSeen(shell, entry, "", U"héllo //note", "")) << program.everything();
    shell.tapKeysym(XKB_KEY_space);
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"), 30s)) << program.everything();
    EXPECT_EQ(entry.waitForText("héllo "), "héllo ") << program.everything();
    shell.tapKeysym(XKB_KEY_Escape);
    EXPECT_TRUE(program.waitUntil(programState::noCapture, 30s)) << program.everything();
    EXPECT_TRUE(program.stop()) << program.everything();
}

// A click in the field the capture was typed in moves the field's caret:
// the person left the capture there, as for another window. It ends, its
// line kept in the recovery log, and the keys typed next are the field's,
// at the caret the click put.
TEST(ProgramRecoveryWaylandTest, AClickInTheFieldEndsTheCaptureAndKeepsItsLine)
{
    if (!HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "needs gnome-shell";
    }
    WaylandProgramDesktop desktop("[('xkb', 'fr')]", {});
    HeadlessGnomeShell& shell = desktop.shell();
    WaylandProgram program(QM_EXECUTABLE);
    ASSERT_TRUE(test::startedWithEngines(program, "[('ibus', 'quillmarker-fr')]"));
    GtkImEntryApp entry;

    ASSERT_TRUE(test::typeSeen(shell, entry, "", U"héllo //note", "")) << program.everything();
    shell.tapKeysym(XKB_KEY_space);
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"), 30s)) << program.everything();
    ASSERT_EQ(entry.waitForText("héllo "), "héllo ") << program.everything();
    shell.type(U"abc");
    const auto typedIntoCapture = [](const test::ProgramStateProbe::State& state) {
        return state.at("capture").at("line") == "abc";
    };
    ASSERT_TRUE(program.waitUntil(typedIntoCapture, 30s)) << program.everything();

    entry.click(2);
    ASSERT_TRUE(program.waitUntil(programState::noCapture, 30s)) << program.everything();
    // The HUD says where the line went, at the caret: a picture to look at.
    const auto shots = std::filesystem::path(QM_EXECUTABLE).parent_path() / "screenshots";
    std::filesystem::create_directories(shots);
    EXPECT_GT(shell.screenshot(0, 0, 1280, 800, shots / "wayland-caret-moved.png").width, 0);
    EXPECT_TRUE(test::typeSeen(shell, entry, "hé", U"XYZ", "llo ")) << program.everything();
    shell.tapKeysym(XKB_KEY_Return);
    EXPECT_EQ(entry.text(300ms), "héXYZllo ");
    EXPECT_NE(desktop.recoveryLogText().find("abc"), std::string::npos) << desktop.recoveryLogText();
    EXPECT_EQ(desktop.notesText().find("XYZ"), std::string::npos) << desktop.notesText();
    const auto state = program.state();
    ASSERT_TRUE(state) << program.everything();
    EXPECT_TRUE(programState::noCapture(*state)) << *state;
}

}  // namespace
}  // namespace qm
