// Where the real program's HUD shows on GNOME Wayland when no field has the
// keyboard: somewhere a person sees it, never over the shell's top bar.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/HeadlessGnomeShell.h"
#include "support/RunningQuillmarker.h"
#include "support/ShellCommand.h"
#include "support/SlowerBuild.h"
#include "support/WaylandProgramDesktop.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::HeadlessGnomeShell;
using State = test::ProgramStateProbe::State;

TEST(HUDPlaceWaylandTest, WithNoFieldFocusedTheMessageShowsAboveTheBottomEdgeAndLeavesTheTopBarAlone)
{
    if (!HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "needs gnome-shell";
    }
    test::WaylandProgramDesktop desktop("[('xkb', 'us')]", {});
    HeadlessGnomeShell& shell = desktop.shell();
    test::RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(test::startedWithEngines(program, "[('ibus', 'quillmarker-us')]"));
    const auto shots = test::desktopScreenshotFolder();
    // "Activities" and the name of the application in front; and the lower
    // half of the screen, where nothing else moves.
    const auto topBar = [&] { return shell.screenshot(0, 0, 400, 32, shots / "wayland-hud-top-bar.png"); };
    const auto lowerHalf = [&] {
        return shell.screenshot(0, 400, 1280, 400, shots / "wayland-hud-lower.png");
    };
    const auto barBefore = topBar();
    const auto lowerBefore = lowerHalf();

    test::command("dbus-send --session --type=signal /com/quillmarker/Distributed "
                  "com.quillmarker.Distributed.Notification string:com.quillmarker.hud.show "
                  "string:'Build finished'");
    bool shown = false;
    for (const auto until = std::chrono::steady_clock::now() + 15s * test::kSlowerBuild;
         !shown && std::chrono::steady_clock::now() < until;) {
        program.drain(100ms);
        shown = lowerHalf() != lowerBefore;
    }
    shell.screenshot(0, 0, 1280, 800, shots / "wayland-hud-no-field.png");
    EXPECT_TRUE(shown) << "the message never showed above the bottom edge\n" << program.describe();
    EXPECT_EQ(topBar(), barBefore) << "something was drawn over the top bar\n" << program.describe();
    program.terminate();
    program.waitForExit(30s * test::kSlowerBuild);
}

}  // namespace
}  // namespace qm
