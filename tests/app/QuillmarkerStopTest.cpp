// The real program told to stop (a logout's SIGTERM) while its start-up
// waits for the person's answer in a dialog of its own.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/PrivateAccessibilityBus.h"
#include "support/PrivateXSession.h"
#include "support/RunningQuillmarker.h"
#include "support/ScopedEnvironment.h"
#include "support/ShellCommand.h"
#include "support/SlowerBuild.h"
#include "support/TempDir.h"

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// Until a window titled "Quillmarker" is on screen: the menu's own waits
// minimized while the program starts, so that one is the dialog.
bool dialogShown(std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit * kSlowerBuild;
    while (command("xdotool search --onlyvisible --name '^Quillmarker$' 2>/dev/null").empty()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

TEST(QuillmarkerStopTest, ASigtermWhileTheStartWaitsOnTheAccessibilityQuestionEndsTheProgram)
{
    TempDir home;
    std::filesystem::create_directories(home / "config/com.quillmarker.app");
    std::ofstream(home / "config/com.quillmarker.app/defaults.json")
        << R"({"hasCompletedOnboarding": true, "hasSelectedShortcut": true})";
    ScopedEnvironment homeVariable{"HOME", home.path().string()};
    ScopedEnvironment data{"XDG_DATA_HOME", (home / "data").string()};
    ScopedEnvironment config{"XDG_CONFIG_HOME", (home / "config").string()};
    ScopedEnvironment platform{"QT_QPA_PLATFORM", std::nullopt};
    ScopedEnvironment session{"XDG_SESSION_TYPE", "x11"};
    PrivateXSession display;
    // Its accessibility support is off: the start asks the person to turn it on.
    PrivateAccessibilityBus bus;

    test::RunningQuillmarker program({QM_EXECUTABLE});

    ASSERT_TRUE(program.waitUntil([](const auto& state) { return state.value("desktop", "") == "x11"; }))
        << program.describe();
    ASSERT_TRUE(dialogShown(15s)) << program.describe();
    const auto state = program.state();
    ASSERT_TRUE(state.has_value()) << program.describe();
    EXPECT_FALSE(programState::tapRuns(*state)) << "the start is over: " << program.describe();

    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    const std::optional<int> status = program.waitForExit(10s * kSlowerBuild);
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM:\n" << program.describe();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    program.readRest();
    // The stop sequence ran: what it keeps was kept.
    EXPECT_NE(program.output().find("Quillmarker stopped"), std::string::npos) << program.output();
}

}  // namespace
}  // namespace qm::test
