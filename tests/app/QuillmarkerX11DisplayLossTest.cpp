// The program in an X11 session of the test's own whose X server goes away.

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "app/QuillmarkerX11DesktopTest.h"
#include "support/OutputReader.h"
#include "support/RunningQuillmarker.h"
#include "support/ShellCommand.h"
#include "support/SlowerBuild.h"

namespace qm {
namespace {

using test::command;
using test::OutputReader;
using test::RunningQuillmarker;
namespace programState = test::programState;

using namespace std::chrono_literals;

// The X server goes away under the program while a capture is open (a logout,
// a killed server): the line typed so far is kept in the recovery log, one
// line says that the display is gone, and the program ends on its own, without
// a crash and without Xlib's and Qt's lines about it. On the X11 desktop the
// keyboard's own connection usually notices first; on the stand-in desktop
// only Qt's can.
struct DisplayLossCase {
    const char* name;
    bool standIn;
};

class QuillmarkerX11DisplayLossTest : public QuillmarkerX11DesktopTest,
                                      public ::testing::WithParamInterface<DisplayLossCase> {};

TEST_P(QuillmarkerX11DisplayLossTest, KeepsTheOpenCapturesLineWhenTheDisplayGoesAway)
{
    std::optional<OutputReader> editor;
    std::vector<std::string> argv{QM_EXECUTABLE};
    if (GetParam().standIn) {
        argv.emplace_back("--stand-in");
    } else {
        editor.emplace(std::vector<std::string>{QM_TEXT_EDITOR_FIXTURE, "Draft"});
        ASSERT_TRUE(editor->waitFor("ready"));
    }
    RunningQuillmarker program(argv);
    ASSERT_TRUE(startedOn(program, GetParam().standIn ? "stand-in" : "x11", false));
    if (GetParam().standIn) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (command("xdotool getactivewindow getwindowname 2>/dev/null") != "Notes — Draft" &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_EQ(command("xdotool getactivewindow getwindowname 2>/dev/null"), "Notes — Draft");
        // Keys typed before the program has heard which application is in
        // front are not counted towards a trigger there: a slow build hears
        // it late.
        ASSERT_TRUE(program.waitUntil(programState::frontmost("com.example.notes"))) << program.describe();
    } else {
        ASSERT_TRUE(activate("Draft"));
    }
    command("xdotool type --delay 40 '//note half a line'");
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
    // The overlay holds the line.
    ASSERT_TRUE(program.waitUntil([](const auto& state) {
        return state["capture"]["line"] == "half a line";
    })) << program.describe();

    session.killServer();
    const std::optional<int> status = program.waitForExit(15s * test::kSlowerBuild);
    program.readRest();
    ASSERT_TRUE(status.has_value()) << program.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n"
                                                                 << program.output();
    EXPECT_EQ(occurrences(program.output(), "display is gone"), 1u) << program.output();
    for (const char* noise : {"XIO", "X connection to", "X11 connection broke", "Sanitizer", "double free"}) {
        EXPECT_EQ(program.output().find(noise), std::string::npos) << noise << "\n" << program.output();
    }
    std::ifstream log(home / "data/com.quillmarker.app/fallback_captures.log");
    std::stringstream kept;
    kept << log.rdbuf();
    EXPECT_NE(kept.str().find("half a line"), std::string::npos) << kept.str();
}

INSTANTIATE_TEST_SUITE_P(Desktops, QuillmarkerX11DisplayLossTest,
                         ::testing::Values(DisplayLossCase{"X11Desktop", false},
                                           DisplayLossCase{"StandIn", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm
