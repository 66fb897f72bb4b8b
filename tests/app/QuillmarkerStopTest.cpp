// The real program told to stop (a logout's SIGTERM) while its start-up
// waits for the person's answer in a dialog of its own.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ChildProcess.h"
#include "support/LineReader.h"
#include "support/PrivateAccessibilityBus.h"
#include "support/PrivateXSession.h"
#include "support/ScopedEnvironment.h"
#include "support/ShellCommand.h"
#include "support/SlowerBuild.h"
#include "support/TempDir.h"

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// The program's output, read line by line; true once a line holds `fragment`.
bool waitForLine(LineReader& lines, std::string& output, const std::string& fragment,
                 std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit * kSlowerBuild;
    while (std::chrono::steady_clock::now() < until) {
        const std::string line = lines.next(200ms);
        if (!line.empty()) {
            output += line + "\n";
        }
        if (line.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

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

    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ChildProcess::Options options;
    options.stdoutFd = fds[1];
    ChildProcess program({"/bin/sh", "-c", "exec \"$0\" 2>&1", QM_EXECUTABLE}, options);
    close(fds[1]);
    LineReader lines(fds[0]);
    std::string output;

    ASSERT_TRUE(waitForLine(lines, output, "running on the X11 desktop", 15s)) << output;
    ASSERT_TRUE(dialogShown(15s)) << output;
    EXPECT_EQ(output.find("Quillmarker is running"), std::string::npos) << "the start is over: " << output;

    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    const std::optional<int> status = program.waitForExit(10s * kSlowerBuild);
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM:\n" << output;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(waitForLine(lines, output, "Quillmarker stopped", 5s)) << output;
    close(fds[0]);
}

}  // namespace
}  // namespace qm::test
