#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/accessibility/AtSpiAccessibilityTrust.h"
#include "support/PrivateAccessibilityBus.h"
#include "support/PrivateDBusDaemon.h"
#include "support/PrivateXSession.h"
#include "support/ProgramStateProbe.h"
#include "support/RunningQuillmarker.h"
#include "support/ScopedEnvironment.h"
#include "support/ShellCommand.h"
#include "support/SlowerBuild.h"
#include "support/TempDir.h"
#include "support/TextFieldApp.h"

namespace qm {

// The real program in an X11 session of the test's own (Xvfb and openbox),
// with a private home and session bus, and what its tests ask of that
// session: the accessibility bus, windows brought to the front, the note the
// program writes, the states it reports.
class QuillmarkerX11DesktopTest : public ::testing::Test {
protected:
    // The program came up on `desktop` with its keyboard tap running, reading
    // other applications' fields through the accessibility bus or not.
    static ::testing::AssertionResult startedOn(test::RunningQuillmarker& program, const std::string& desktop,
                                                bool accessibilityBus)
    {
        if (!program.waitUntil(test::programState::tapRuns)) {
            return ::testing::AssertionFailure() << program.describe();
        }
        const auto state = program.state();
        if (!state || state->at("desktop") != desktop || state->at("accessibilityBus") != accessibilityBus) {
            return ::testing::AssertionFailure() << program.describe();
        }
        return ::testing::AssertionSuccess();
    }

    // Something opens or is open for a trigger.
    static bool anyCapture(const test::ProgramStateProbe::State& state)
    {
        return !test::programState::noCapture(state);
    }

    // A Space or Return typed now would complete a trigger, or not.
    static test::ProgramStateProbe::Condition triggerTyped(bool typed)
    {
        return [typed](const test::ProgramStateProbe::State& state) {
            return state.at("capture").at("triggerTyped") == typed;
        };
    }

    // The keyboard swallowed and kept `count` keys typed since the trigger
    // while its capture opened: none of them went to the field.
    static test::ProgramStateProbe::Condition keysHeld(std::size_t count)
    {
        return [count](const test::ProgramStateProbe::State& state) {
            return state.at("capture").at("keysHeld") == count;
        };
    }

    // How often `part` is in `text`.
    static std::size_t occurrences(const std::string& text, const std::string& part)
    {
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
            ++count;
        }
        return count;
    }

    void SetUp() override
    {
        std::filesystem::create_directories(home / "config/com.quillmarker.app");
        std::ofstream(home / "config/com.quillmarker.app/defaults.json")
            << R"({"hasCompletedOnboarding": true, "hasSelectedShortcut": true})";
    }

    // Brings another application's window to the front once the program's
    // own window (it holds the menu where there is no tray) has come up, so
    // that its late activation cannot take the keys meant for that window.
    static ::testing::AssertionResult activate(const std::string& title)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (test::command("xdotool search --onlyvisible --name '^Quillmarker$' 2>/dev/null").empty() &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Our window may still take the focus as it maps: activate until
        // the window keeps it.
        std::string active;
        for (int attempt = 0; attempt < 10 && active != title; ++attempt) {
            test::command("xdotool search --name '^" + title + "$' windowactivate --sync");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            active = test::command("xdotool getactivewindow getwindowname");
        }
        if (active != title) {
            return ::testing::AssertionFailure()
                   << "the active window is '" << active << "', not '" << title << "'";
        }
        return ::testing::AssertionSuccess();
    }

    // Switches accessibility on, on an accessibility bus of the test's own
    // that lives as long as the test (its address: accessibilityAddress()).
    ::testing::AssertionResult accessibilityOn()
    {
        accessibilityBus_.emplace();
        accessibilityAddress_ = accessibilityBus_->accessibilityAddress();
        if (!AtSpiAccessibilityTrust().setEnabled(true)) {
            return ::testing::AssertionFailure() << "accessibility does not switch on";
        }
        return ::testing::AssertionSuccess();
    }
    const std::string& accessibilityAddress() const { return accessibilityAddress_; }

    // `program` came up reading fields through the accessibility bus, and
    // the window titled `title` is in front, as the program too has heard:
    // keys typed before it hears of the switch count towards the application
    // that was in front before. (Qt says nothing when its window is
    // activated: its field is found by a walk of the application in front,
    // which the trigger's first read makes.)
    static ::testing::AssertionResult startedBeside(test::RunningQuillmarker& program,
                                                    const std::string& title)
    {
        if (::testing::AssertionResult started = startedOn(program, "x11", true); !started) {
            return started;
        }
        if (::testing::AssertionResult active = activate(title); !active) {
            return active << "\n" << program.describe();
        }
        const std::string application = classOf(title);
        if (application.empty() || !program.waitUntil(test::programState::frontmost(application))) {
            return ::testing::AssertionFailure()
                   << "the program does not see '" << application << "' in front\n"
                   << program.describe();
        }
        return ::testing::AssertionSuccess();
    }
    // The class the window titled `title` gives the window manager (the
    // program's name for its application), or "".
    static std::string classOf(const std::string& title)
    {
        return classOfWindow(test::command("xdotool search --name '^" + title + "$' | head -n 1"));
    }
    static std::string classOfWindow(const std::string& window)
    {
        // WM_CLASS(STRING) = "instance", "Class"
        const std::string line = test::command("xprop -id '" + window + "' WM_CLASS 2>/dev/null");
        const auto open = line.rfind("\", \"");
        if (open == std::string::npos || line.size() < open + 5 || line.back() != '"') {
            return {};
        }
        return line.substr(open + 4, line.size() - open - 5);
    }
    static std::string titleOf(test::TextFieldApp::Toolkit toolkit)
    {
        return toolkit == test::TextFieldApp::Toolkit::gtk ? "GTK text fixture" : "Qt text fixture";
    }

    // Asks the window manager to activate the window titled `title`, as a
    // keyboard window switch does, and waits until it is active.
    static bool switchTo(const std::string& title)
    {
        test::command("xdotool search --name '^" + title + "$' windowactivate --sync");
        return activeIs(title, std::chrono::seconds(5));
    }
    // Whether the window titled `title` is active within `limit`.
    static bool activeIs(const std::string& title, std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (test::command("xdotool getactivewindow getwindowname") != title) {
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    std::string captured() const
    {
        std::ifstream file(home / "Documents/Quillmarker/Quick Capture.md");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The note holds `line` `times` times within `limit`; the program's
    // output is read meanwhile.
    ::testing::AssertionResult landed(test::RunningQuillmarker& program, const std::string& line,
                                      std::size_t times,
                                      std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        const auto until = std::chrono::steady_clock::now() + limit * test::kSlowerBuild;
        while (occurrences(captured(), line) != times) {
            if (std::chrono::steady_clock::now() >= until) {
                // The state as it is now, not as the test last waited on it.
                program.state();
                return ::testing::AssertionFailure() << captured() << "\n" << program.describe();
            }
            program.drain(std::chrono::milliseconds(20));
        }
        return ::testing::AssertionSuccess();
    }

    test::TempDir home;
    test::PrivateXSession session;
    test::ScopedEnvironment homeVariable{"HOME", home.path().string()};
    test::ScopedEnvironment data{"XDG_DATA_HOME", (home / "data").string()};
    test::ScopedEnvironment config{"XDG_CONFIG_HOME", (home / "config").string()};
    test::ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", (home / "Documents").string()};
    test::ScopedEnvironment platform{"QT_QPA_PLATFORM", std::nullopt};
    // A session bus of the test's own, with no services behind it: the
    // program's state is asked there, and there is no accessibility bus
    // unless a test starts one (whose session bus the program then gets).
    // With a display and no bus, D-Bus would start one through dbus-launch
    // tied to the X server, which a test may kill under the program's feet.
    test::PrivateDBusDaemon sessionDaemon;
    test::ScopedEnvironment sessionBus{"DBUS_SESSION_BUS_ADDRESS", sessionDaemon.address()};

private:
    // Last: it points the session bus at one of its own while it lives.
    std::optional<test::PrivateAccessibilityBus> accessibilityBus_;
    std::string accessibilityAddress_;
};

}  // namespace qm
