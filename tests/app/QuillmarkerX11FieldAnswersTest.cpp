// The real program in an X11 session of the test's own beside fields that
// answer the accessibility bus as some applications do: a focus on no field,
// a Qt 5 application, a browser's editable element.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "app/QuillmarkerX11DesktopTest.h"
#include "support/OutputReader.h"
#include "support/RunningQuillmarker.h"
#include "support/ShellCommand.h"
#include "support/TextFieldApp.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

using test::command;
using test::OutputReader;
using test::RunningQuillmarker;
namespace programState = test::programState;

// A trigger typed where the application's focus is on no text field (a
// button here, as a browser's page with nothing focused): the capture opens
// as for any trigger, but no Delete key goes to that window, where it may be
// a command. (An application off the bus gets them: see the first test.)
TEST_F(QuillmarkerX11DesktopTest, ATriggerTypedWhereNoFieldHasTheFocusGetsNoDeleteKeys)
{
    ASSERT_TRUE(accessibilityOn());
    test::TextFieldApp app(test::TextFieldApp::Toolkit::gtk);
    RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedBeside(program, "GTK text fixture"));
    app.command("focus button");
    const std::string typed = "slash slash n o t e";
    command("xdotool type --delay 40 '//note'");
    ASSERT_EQ(app.waitForText("button", typed), typed);
    // The button may show the keys before the program has read them.
    ASSERT_TRUE(program.waitUntil(triggerTyped(true))) << program.describe();
    command("xdotool key space");
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
    command("xdotool type --delay 40 'buy milk'");
    command("xdotool key Return");
    ASSERT_TRUE(landed(program, "] buy milk\n", 1));
    EXPECT_EQ(app.waitForText("button", "nothing more", 300ms), typed) << program.output();
}

// A Qt 5 application started once accessibility is on joins the bus, though
// it looks for the bus's address on the root window, where a bus launcher
// started without the display never put it (asking the session bus instead,
// Qt 5 registers before it is connected and never again): the program puts
// it there, and the trigger goes through the bus.
TEST_F(QuillmarkerX11DesktopTest, AQtFiveApplicationStartedAfterwardsJoinsTheAccessibilityBus)
{
    ASSERT_TRUE(accessibilityOn());
    const std::string& address = accessibilityAddress();
    // As a bus launcher started without the display leaves it.
    command("xprop -root -remove AT_SPI_BUS");
    ASSERT_EQ(command("xprop -root AT_SPI_BUS 2>&1").find(address), std::string::npos);
    RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedOn(program, "x11", true));
    EXPECT_NE(command("xprop -root AT_SPI_BUS").find(address), std::string::npos);

    OutputReader editor({"/usr/bin/featherpad", "--standalone"});
    const auto until = std::chrono::steady_clock::now() + 15s;
    std::string window;
    while (window.empty() && std::chrono::steady_clock::now() < until) {
        program.drain(100ms);
        window = command("xdotool search --onlyvisible --class featherpad 2>/dev/null | head -n 1");
    }
    ASSERT_FALSE(window.empty()) << editor.output();
    command("xdotool windowactivate --sync " + window);
    ASSERT_TRUE(program.waitUntil(programState::frontmost(classOfWindow(window)))) << program.describe();
    command("xdotool type --delay 40 'hello //note'");
    command("xdotool key space type --delay 40 'buy milk'");
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
    command("xdotool key Return");
    ASSERT_TRUE(landed(program, "] buy milk\n", 1));
    EXPECT_NE(program.output().find("Stripped trigger via AX ('//note')"), std::string::npos)
        << program.output();
}

// A field that answers the bus as Chromium's editable element does: not a
// text field but a section, whose text and caret read, without editable
// text. It is read as a field: the overlay opens at its caret (the box of
// the character before it), not at the element's corner, and only the
// trigger leaves it.
TEST_F(QuillmarkerX11DesktopTest, ABrowsersEditableElementIsReadAsAField)
{
    ASSERT_TRUE(accessibilityOn());
    test::TextFieldApp app(test::TextFieldApp::Toolkit::qt);
    RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedBeside(program, "Qt text fixture"));
    app.command("text rich hello");
    app.command("focus rich");
    command("xdotool key End type --delay 40 ' //note'");
    ASSERT_EQ(app.waitForText("rich", "hello //note"), "hello //note");
    ASSERT_TRUE(program.waitUntil(triggerTyped(true))) << program.describe();
    command("xdotool key space type --delay 40 'buy milk'");
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
    command("xdotool key Return");
    ASSERT_TRUE(landed(program, "] buy milk\n", 1));
    app.command("settle rich");
    EXPECT_EQ(app.waitForText("rich", "hello "), "hello ") << program.output();
    EXPECT_NE(program.output().find("Resolved caret bounds via AXUIElement"), std::string::npos)
        << program.output();
    EXPECT_EQ(program.output().find("element position fallback"), std::string::npos) << program.output();
}

}  // namespace
}  // namespace qm
