// The real program started on an X11 desktop without a tray while the person
// types in another application's window: the window it opens to hold its
// menu comes up without taking the keyboard from that window.

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/QuillmarkerX11DesktopTest.h"
#include "support/OutputReader.h"
#include "support/RunningQuillmarker.h"
#include "support/ShellCommand.h"
#include "support/SlowerBuild.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::command;

// The window titled `title` that the window manager manages (it is in the
// root's client list), as xprop writes ids ("0x…"); empty until there is one.
std::string managedWindowTitled(const std::string& title)
{
    const std::string clients = command("xprop -root _NET_CLIENT_LIST");
    std::istringstream ids(command("xdotool search --name '^" + title + "$' 2>/dev/null"));
    for (std::string id; std::getline(ids, id);) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(id));
        if (clients.find(std::string(hex) + ",") != std::string::npos ||
            clients.ends_with(std::string(hex))) {
            return hex;
        }
    }
    return {};
}

class QuillmarkerX11FocusTest : public QuillmarkerX11DesktopTest {};

TEST_F(QuillmarkerX11FocusTest, TheMenuWindowLeavesTheKeyboardWithTheWindowThePersonTypesIn)
{
    test::OutputReader editor({QM_TEXT_EDITOR_FIXTURE, "Draft"});
    ASSERT_TRUE(editor.waitFor("ready"));
    ASSERT_TRUE(switchTo("Draft"));
    test::OutputReader activeWindows({"xprop", "-root", "-spy", "_NET_ACTIVE_WINDOW"});
    ASSERT_TRUE(activeWindows.waitFor("_NET_ACTIVE_WINDOW"));

    test::RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedOn(program, "x11", false));
    // The window holding the menu is there for the person to find (the
    // window manager lists it), made once the tap runs.
    std::string menuWindow;
    const auto until = std::chrono::steady_clock::now() + 10s * test::kSlowerBuild;
    while ((menuWindow = managedWindowTitled("Quillmarker")).empty() &&
           std::chrono::steady_clock::now() < until) {
        program.drain(50ms);
    }
    ASSERT_FALSE(menuWindow.empty()) << command("xprop -root _NET_CLIENT_LIST") << "\n" << program.describe();

    // Keys typed now reach the editor, which kept the keyboard throughout.
    command("xdotool type --delay 40 'ok'");
    EXPECT_TRUE(editor.waitFor("text: ok", 3s)) << editor.output();
    EXPECT_EQ(command("xdotool getactivewindow getwindowname"), "Draft");
    activeWindows.drain(100ms);
    EXPECT_EQ(activeWindows.output().find(menuWindow), std::string::npos)
        << "menu window " << menuWindow << "\n"
        << activeWindows.output();
}

}  // namespace
}  // namespace qm
