// The real program in an X11 session of the test's own (Xvfb and openbox),
// beside a text editor of another process: by default it captures from that
// editor; with --stand-in it shows its own host window instead. (The
// session's loss: QuillmarkerX11DisplayLossTest.)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/QuillmarkerX11DesktopTest.h"
#include "capture/CaptureTriggerTransition.h"
#include "support/OutputReader.h"
#include "support/RunningQuillmarker.h"
#include "support/ScopedEnvironment.h"
#include "support/ShellCommand.h"
#include "support/TextFieldApp.h"

// Last: Xlib's macros (None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace qm {
namespace {

using test::command;

using namespace std::chrono_literals;

using test::OutputReader;
using test::RunningQuillmarker;
namespace programState = test::programState;

// Types `text` (space, slash, line feed as Return and lower-case letters)
// `delay` apart; at 0 in one batch of requests, faster than a person and
// faster than any grab taken after a key was seen.
void typeFast(const std::string& text, std::chrono::milliseconds delay)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    for (const char c : text) {
        const std::string name = c == ' '    ? "space"
                                 : c == '/'  ? "slash"
                                 : c == '\n' ? "Return"
                                             : std::string(1, c);
        const ::KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (delay.count() > 0) {
            XFlush(display);
            std::this_thread::sleep_for(delay);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
}

// The last line `reader`'s program wrote, once it is `line` or `limit`
// (longer on a slower build) has passed.
std::string lastLineOnceIs(OutputReader& reader, const std::string& line,
                           std::chrono::milliseconds limit = 5s)
{
    const auto until = std::chrono::steady_clock::now() + limit * test::kSlowerBuild;
    while (reader.lastLine() != line && std::chrono::steady_clock::now() < until) {
        reader.drain(20ms);
    }
    return reader.lastLine();
}

TEST_F(QuillmarkerX11DesktopTest, CapturesFromAnotherApplicationsWindow)
{
    OutputReader editor({QM_TEXT_EDITOR_FIXTURE, "Draft"});
    ASSERT_TRUE(editor.waitFor("ready"));
    RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedOn(program, "x11", false));
    ASSERT_TRUE(activate("Draft"));
    // Without a tray a window of our own holds the menu (no stand-in desktop's
    // host window); it stays behind the editor.
    char menuWindow[32];
    std::snprintf(menuWindow, sizeof menuWindow, "0x%lx",
                  std::stoul(command("xdotool search --name '^Quillmarker$' | head -n 1")));
    EXPECT_EQ(command("xdotool search --name '^Notes — Draft$'"), "") << "no stand-in desktop on X11";
    OutputReader activeWindows({"xprop", "-root", "-spy", "_NET_ACTIVE_WINDOW"});
    ASSERT_TRUE(activeWindows.waitFor("_NET_ACTIVE_WINDOW"));

    // Nothing reads this editor's caret, so the overlay opens at the pointer.
    command("xdotool mousemove 333 222");
    // The line follows the trigger at a person's pace: its first keys come
    // while the trigger is still being taken out (with Delete keys here).
    command("xdotool type --delay 40 'hello //note buy milk'");
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note")))
        << program.describe() << (editor.drain(100ms), editor.output());
    EXPECT_NE(program.output().find("Falling back to mouse position"), std::string::npos) << program.output();
    EXPECT_NE(program.output().find("x=333.0, y=222.0"), std::string::npos) << program.output();
    // The trigger and its Space are gone from the editor; what came before stays.
    EXPECT_EQ(lastLineOnceIs(editor, "text: hello "), "text: hello ") << editor.output();
    command("xdotool key Return");
    // The whole line, the keys typed while the trigger was removed included.
    ASSERT_TRUE(landed(program, "] buy milk\n", 1));
    // The overlay had the keyboard: nothing more reached the editor.
    editor.drain(300ms);
    EXPECT_EQ(editor.lastLine(), "text: hello ") << editor.output();
    // Nor had our menu's window at any moment, where the first keys of the line would have gone.
    activeWindows.drain(100ms);
    EXPECT_EQ(activeWindows.output().find(menuWindow), std::string::npos)
        << "menu window " << menuWindow << "\n"
        << activeWindows.output();
    // And gave it back: the editor has the focus, its caret where it was.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (command("xdotool getactivewindow getwindowname") != "Draft" &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(100ms);
    }
    command("xdotool type --delay 40 'ok'");
    EXPECT_TRUE(editor.waitFor("text: hello ok", 3s)) << editor.output();
}

// With the accessibility bus on, a capture from a GTK and a Qt field: the
// trigger leaves the field (an emoji before it) and nothing else does, and the
// overlay opens at the field's caret as the bus gives it.
TEST_F(QuillmarkerX11DesktopTest, CapturesFromAnotherToolkitsFieldWithTheAccessibilityBusOn)
{
    ASSERT_TRUE(accessibilityOn());
    std::size_t lines = 0;
    for (const auto toolkit : {test::TextFieldApp::Toolkit::gtk, test::TextFieldApp::Toolkit::qt}) {
        SCOPED_TRACE(toolkit == test::TextFieldApp::Toolkit::gtk ? "GTK" : "Qt");
        test::TextFieldApp field(toolkit);
        RunningQuillmarker program({QM_EXECUTABLE});
        const std::string title = titleOf(toolkit);
        ASSERT_TRUE(startedBeside(program, title));
        // The text before the trigger is the field's own (xdotool types
        // characters missing from the layout through a key mapping of its
        // own, which a loaded machine can lose); the trigger is typed.
        field.command("text entry h\u00e9llo \U0001F44D");
        command("xdotool key End");
        command("xdotool type --delay 40 ' //note'");
        // At a person's pace the field shows the trigger before its Space.
        ASSERT_EQ(field.waitForText("entry", "h\u00e9llo \U0001F44D //note"), "h\u00e9llo \U0001F44D //note");
        // The line right after the Space: its first keys come while the
        // trigger is being removed, and land in the overlay in order.
        command("xdotool key space type --delay 40 'buy milk'");
        ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
        // The edit went through the bus (no Backspaces), and the overlay
        // opened at the field's caret.
        EXPECT_NE(program.output().find("Stripped trigger via AX ('//note')"), std::string::npos)
            << program.output();
        EXPECT_NE(program.output().find("Resolved caret bounds via AXUIElement"), std::string::npos)
            << program.output();
        EXPECT_EQ(field.waitForText("entry", "h\u00e9llo \U0001F44D "), "h\u00e9llo \U0001F44D ");
        command("xdotool key Return");
        // The whole line, once per toolkit.
        ASSERT_TRUE(landed(program, "] buy milk\n", ++lines));
        EXPECT_EQ(field.waitForText("entry", "nothing more", 300ms), "h\u00e9llo \U0001F44D ");
        // The field has the keyboard back, its caret where the trigger was.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (command("xdotool getactivewindow getwindowname") != title &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(100ms);
        }
        command("xdotool type --delay 40 'ok'");
        EXPECT_EQ(field.waitForText("entry", "h\u00e9llo \U0001F44D ok"), "h\u00e9llo \U0001F44D ok");
    }
}

// A field that answers the bus as Firefox does: it takes the delete of the
// trigger and leaves its text alone, and it takes inserts. Rewriting its
// whole value then kept the text and added the new one after it; the Delete
// keys that go instead must reach the field as the program's own keys: taken
// for the person's, they would be held for the capture and delete keys of the
// line there.
TEST_F(QuillmarkerX11DesktopTest, AFieldThatIgnoresTheBusDeleteLosesNoKeyOfTheLine)
{
    ASSERT_TRUE(accessibilityOn());
    test::TextFieldApp app(test::TextFieldApp::Toolkit::gtk);
    // The field has the keyboard before the program starts, which finds it
    // there: a focus moved later is told over the bus, and on a loaded
    // machine the news may come after the trigger, whose removal would then
    // read the field that had the keyboard before.
    app.command("text keysonly h\u00e9llo (");
    app.command("focus keysonly");
    RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedBeside(program, "GTK text fixture"));
    command("xdotool key End type --delay 40 '//note'");
    ASSERT_EQ(app.waitForText("keysonly", "h\u00e9llo (//note"), "h\u00e9llo (//note");
    // The line at once: its keys are held for the capture while the field is edited.
    command("xdotool key space type --delay 5 'buy milk'");
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
    command("xdotool key Return");
    ASSERT_TRUE(landed(program, "] buy milk\n", 1));
    EXPECT_EQ(app.waitForText("keysonly", "h\u00e9llo ("), "h\u00e9llo (") << program.output();
    // The edit was seen to be ignored, and the removal's own keys did it.
    EXPECT_NE(program.output().find("AX strip refused"), std::string::npos) << program.output();
    EXPECT_EQ(app.waitForText("keysonly", "nothing more", 300ms), "h\u00e9llo (");
}

// A capture the person leaves, by a keyboard window switch to another
// application or by a click into the window it was typed in, ends as a click
// outside the overlay ends it (nothing holds the keyboard for it unseen), the
// keys typed there stay there, and the next trigger works.
TEST_F(QuillmarkerX11DesktopTest, ACaptureLeftForAnotherWindowEndsAndTheNextTriggerWorks)
{
    OutputReader editor({QM_TEXT_EDITOR_FIXTURE, "Draft"});
    ASSERT_TRUE(editor.waitFor("ready"));
    OutputReader chat({QM_TEXT_EDITOR_FIXTURE, "Chat"});
    ASSERT_TRUE(chat.waitFor("ready"));
    RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedOn(program, "x11", false));
    ASSERT_TRUE(activate("Draft"));
    command("xdotool mousemove 640 700");
    command("xdotool type --delay 40 'hello //note'");
    ASSERT_TRUE(editor.waitFor("text: hello //note")) << editor.output();

    command("xdotool key space");
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
    ASSERT_TRUE(switchTo("Chat"));
    ASSERT_TRUE(program.waitUntil(programState::noCapture)) << program.describe();
    command("xdotool type --delay 40 'hi'");
    EXPECT_TRUE(chat.waitFor("text: hi", 3s)) << chat.output();

    // Into the window it was typed in, by a click: that window's again.
    ASSERT_TRUE(switchTo("Draft"));
    command("xdotool key End type --delay 40 ' //note'");
    ASSERT_TRUE(editor.waitFor(" //note")) << editor.output();
    command("xdotool key space");
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
    // A person's click comes after the overlay's first moments, in which
    // clicks are not taken as leaving it.
    program.drain(600ms);
    command("xdotool search --name '^Draft$' mousemove --window %1 30 30 click 1");
    ASSERT_TRUE(program.waitUntil(programState::noCapture)) << program.describe();

    // And the next trigger opens a capture that takes its line.
    ASSERT_TRUE(activeIs("Draft", 3s));
    command("xdotool key End type --delay 40 ' //note'");
    ASSERT_TRUE(editor.waitFor(" //note")) << editor.output();
    command("xdotool key space");
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
    command("xdotool type --delay 40 'buy milk'");
    command("xdotool key Return");
    ASSERT_TRUE(landed(program, "] buy milk\n", 1)) << (editor.drain(100ms), editor.output());
    EXPECT_EQ(occurrences(captured(), "] "), 1u) << captured();
    chat.drain(200ms);
    EXPECT_EQ(chat.lastLine(), "text: hi") << chat.output();
}

// While the trigger's removal waits on an application that does not answer
// (stopped), the person switches to another window and types there: the keys
// land there, in order, once; the overlay never takes the keyboard from it,
// and the stopped application's field keeps the trigger, nothing else done.
TEST_F(QuillmarkerX11DesktopTest, KeysTypedInAnotherWindowWhileAStoppedApplicationHoldsTheTriggerLandThere)
{
    ASSERT_TRUE(accessibilityOn());
    test::TextFieldApp field(test::TextFieldApp::Toolkit::gtk);
    OutputReader chat({QM_TEXT_EDITOR_FIXTURE, "Chat"});
    ASSERT_TRUE(chat.waitFor("ready"));
    RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedBeside(program, "GTK text fixture"));
    field.command("text entry hello");
    command("xdotool key End type --delay 40 ' //note'");
    ASSERT_EQ(field.waitForText("entry", "hello //note"), "hello //note");
    ASSERT_TRUE(program.waitUntil(triggerTyped(true))) << program.describe();

    field.freeze();
    command("xdotool key space");
    ASSERT_TRUE(switchTo("Chat"));
    command("xdotool type --delay 40 'see you'");
    command("xdotool key Return");
    EXPECT_TRUE(chat.waitFor("text: see you\\n", 3s)) << chat.output() << program.describe();
    // Whether the removal gave up (the bus calls waited out) or was done by
    // Delete keys before the switch, what was opening for the trigger ends.
    ASSERT_TRUE(program.waitUntil(programState::noCapture, 10s)) << program.describe();
    field.thaw();
    EXPECT_FALSE(program.waitUntil(anyCapture, 1000ms)) << program.describe();
    EXPECT_EQ(captured(), "");
    EXPECT_TRUE(activeIs("Chat", 100ms)) << command("xdotool getactivewindow getwindowname");
    // The trigger stays or went as a whole; nothing else of the field is touched.
    const std::string left = field.waitForText("entry", "nothing more", 300ms);
    EXPECT_TRUE(left == "hello //note" || left == "hello ") << left << "\n" << program.output();
    command("xdotool type --delay 40 '!'");
    EXPECT_TRUE(chat.waitFor("text: see you\\n!", 3s)) << chat.output();
}

// A window switch right after the trigger's Space: the keys typed in the
// other window land there, once each, and nothing of them in a capture.
TEST_F(QuillmarkerX11DesktopTest, AWindowSwitchRightAfterTheTriggerLeavesTheKeysWhereTheyWereTyped)
{
    OutputReader editor({QM_TEXT_EDITOR_FIXTURE, "Draft"});
    ASSERT_TRUE(editor.waitFor("ready"));
    OutputReader chat({QM_TEXT_EDITOR_FIXTURE, "Chat"});
    ASSERT_TRUE(chat.waitFor("ready"));
    RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedOn(program, "x11", false));
    ASSERT_TRUE(activate("Draft"));
    command("xdotool mousemove 640 700");
    std::string sent;
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(switchTo("Draft"));
        command("xdotool key End type --delay 40 ' //note'");
        ASSERT_TRUE(editor.waitFor(" //note")) << editor.output();
        command("xdotool key space");
        ASSERT_TRUE(switchTo("Chat")) << program.describe();
        command("xdotool type --delay 40 'abc'");
        command("xdotool key Return");
        sent += "abc\\n";
        ASSERT_TRUE(chat.waitFor("text: " + sent, 3s)) << chat.output() << program.describe();
        // Whatever opened for the trigger is over, and the keyboard stays in Chat.
        EXPECT_TRUE(program.waitUntil(programState::noCapture, 3s)) << program.describe();
        program.drain(300ms);
        EXPECT_TRUE(activeIs("Chat", 100ms)) << command("xdotool getactivewindow getwindowname");
    }
    chat.drain(300ms);
    EXPECT_EQ(chat.lastLine(), "text: " + sent) << chat.output();
    EXPECT_EQ(captured(), "") << "nothing was sent";
}

// Typed faster than the keyboard can hold the trigger's Space back (0 and 5
// ms a key): the Space and the first keys of the line reach the field, and
// the removal takes them out with the trigger, read back through the bus in
// the GTK and Qt fields and counted in the editor the bus cannot read. The
// field keeps exactly the text before the trigger, the capture the line.
TEST_F(QuillmarkerX11DesktopTest, TypingFasterThanTheGrabLeavesNothingOfTheTriggerOrTheLineInTheField)
{
    ASSERT_TRUE(accessibilityOn());
    std::size_t lines = 0;
    for (const int delay : {0, 5}) {
        for (const auto toolkit : {test::TextFieldApp::Toolkit::gtk, test::TextFieldApp::Toolkit::qt}) {
            const bool gtk = toolkit == test::TextFieldApp::Toolkit::gtk;
            SCOPED_TRACE((gtk ? "GTK " : "Qt ") + std::to_string(delay) + " ms");
            test::TextFieldApp field(toolkit);
            RunningQuillmarker program({QM_EXECUTABLE});
            const std::string title = titleOf(toolkit);
            ASSERT_TRUE(startedBeside(program, title));
            field.command("text entry h\u00e9llo");
            command("xdotool key End");
            typeFast(" //note buy milk\n", std::chrono::milliseconds(delay));
            ASSERT_TRUE(landed(program, "] buy milk\n", ++lines))
                << field.waitForText("entry", "nothing more", 300ms);
            EXPECT_EQ(field.waitForText("entry", "h\u00e9llo "), "h\u00e9llo ") << program.output();
            EXPECT_EQ(field.waitForText("entry", "nothing more", 300ms), "h\u00e9llo ");
        }
    }
    // The editor the bus does not reach: Delete keys, as many as reached it;
    // none where a key did what cannot be counted (the Return typed a line
    // feed here, and elsewhere might have sent the text).
    for (const auto& [delay, returnInBurst] : {std::pair{0, false}, {5, false}, {0, true}}) {
        SCOPED_TRACE("no bus, " + std::to_string(delay) + " ms" + (returnInBurst ? ", Return" : ""));
        test::ScopedEnvironment noBus{"DBUS_SESSION_BUS_ADDRESS", sessionDaemon.address()};
        OutputReader editor({QM_TEXT_EDITOR_FIXTURE, "Draft"});
        ASSERT_TRUE(editor.waitFor("ready"));
        RunningQuillmarker program({QM_EXECUTABLE});
        ASSERT_TRUE(startedOn(program, "x11", false));
        ASSERT_TRUE(activate("Draft"));
        command("xdotool type --delay 40 'hello'");
        ASSERT_TRUE(editor.waitFor("text: hello")) << editor.output();
        typeFast(returnInBurst ? " //note buy milk\n" : " //note buy milk", std::chrono::milliseconds(delay));
        if (!returnInBurst) {
            ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
            command("xdotool key Return");
        }
        ASSERT_TRUE(landed(program, "] buy milk\n", ++lines));
        editor.drain(500ms);
        // A Return in the burst beats the keyboard's hold as a rule, but on a
        // loaded machine the hold may already be there for it: then it
        // reached only the capture, and every key before it is accounted for.
        const bool returnReachedTheField =
            editor.output().find("text: hello //note buy milk\\n") != std::string::npos;
        EXPECT_TRUE(returnInBurst || !returnReachedTheField) << editor.output();
        EXPECT_EQ(editor.lastLine(),
                  returnReachedTheField ? "text: hello //note buy milk\\n" : "text: hello ")
            << editor.output() << program.describe();
    }
}

// A line sent with //copy from another application's field is on the desktop's
// clipboard, where any other application reads it.
TEST_F(QuillmarkerX11DesktopTest, CopiesALineFromAnotherApplicationsFieldToTheClipboard)
{
    ASSERT_TRUE(accessibilityOn());
    test::TextFieldApp field(test::TextFieldApp::Toolkit::gtk);
    RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedBeside(program, "GTK text fixture"));
    field.command("text entry total:");
    command("xdotool key End");
    command("xdotool type --delay 40 ' //copy'");
    ASSERT_EQ(field.waitForText("entry", "total: //copy"), "total: //copy");
    command("xdotool key space type --delay 40 'hello there'");
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("copy"))) << program.describe();
    EXPECT_EQ(field.waitForText("entry", "total: "), "total: ");
    command("xdotool key Return");
    ASSERT_TRUE(program.waitUntil(programState::noCapture)) << program.describe();
    std::string copied;
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         copied != "hello there" && std::chrono::steady_clock::now() < until;) {
        copied = command("xclip -o -selection clipboard 2>/dev/null");
        program.drain(50ms);
    }
    EXPECT_EQ(copied, "hello there") << program.describe();
}

// A password field is secure input: a trigger typed there is the user's
// password, not a capture. Nothing is removed and no overlay opens.
TEST_F(QuillmarkerX11DesktopTest, ATriggerTypedInAPasswordFieldCapturesNothing)
{
    ASSERT_TRUE(accessibilityOn());
    test::TextFieldApp field(test::TextFieldApp::Toolkit::gtk);
    RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedBeside(program, "GTK text fixture"));
    field.command("focus password");
    ASSERT_TRUE(program.waitUntil([](const auto& state) { return state["secureInput"] == true; }))
        << program.describe();
    command("xdotool type --delay 40 'pa//note ss '");
    EXPECT_EQ(field.waitForText("password", "pa//note ss "), "pa//note ss ");
    EXPECT_FALSE(program.waitUntil(anyCapture, 1000ms)) << program.describe();
    EXPECT_EQ(program.describe().find("pa//note"), std::string::npos)
        << "the password stays out of the log and the state";
}

TEST_F(QuillmarkerX11DesktopTest, StandInKeepsTheHostWindow)
{
    RunningQuillmarker program({QM_EXECUTABLE, "--stand-in"});
    ASSERT_TRUE(startedOn(program, "stand-in", false));
    const auto until = std::chrono::steady_clock::now() + 5s;
    std::string active;
    while (active != "Notes — Draft" && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(100ms);
        active = command("xdotool getactivewindow getwindowname 2>/dev/null");
    }
    EXPECT_EQ(active, "Notes — Draft");
}

// A browser's text area: readable over the bus, but without editable text, and
// a selection set over the bus shows only some milliseconds later (a loaded
// machine makes it hundreds: a field only slow keeps no trigger). The trigger
// goes by a selection of it and one BackSpace of the program's own keyboard,
// sent once the selection reads back; sent earlier, the BackSpace takes the
// character before the trigger and the late selection the rest. The field
// keeps exactly the text before the trigger, the capture the whole line.
TEST_F(QuillmarkerX11DesktopTest, ATextAreaWithoutEditableTextLosesOnlyTheTrigger)
{
    ASSERT_TRUE(accessibilityOn());
    test::TextFieldApp app(test::TextFieldApp::Toolkit::qt);
    RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedBeside(program, "Qt text fixture"));
    const std::string before = "h\u00e9llo \U0001F44D (";
    std::size_t lines = 0;
    for (const int lagMs : {20, 80, 300}) {
        SCOPED_TRACE("selection " + std::to_string(lagMs) + " ms late");
        app.command("lag browser " + std::to_string(lagMs));
        app.command("text browser " + before);
        app.command("focus browser");
        command("xdotool key End type --delay 40 '//note'");
        ASSERT_EQ(app.waitForText("browser", before + "//note"), before + "//note");
        command("xdotool key space type --delay 40 'buy milk'");
        ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
        command("xdotool key Return");
        ASSERT_TRUE(landed(program, "] buy milk\n", ++lines));
        app.command("settle browser");
        EXPECT_EQ(app.waitForText("browser", before), before) << program.output();
        EXPECT_EQ(app.waitForText("browser", "nothing more", 300ms), before);
    }
}

// Whether every key typed so far has been answered by whoever grabbed it:
// the keyboard can then be grabbed here (neither frozen by a synchronous
// grab waiting for its answer, nor held by one).
bool keyboardAnswered(std::chrono::milliseconds limit)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    bool answered = false;
    for (const auto until = std::chrono::steady_clock::now() + limit;
         !answered && std::chrono::steady_clock::now() < until;) {
        answered = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync,
                                 CurrentTime) == GrabSuccess;
        if (answered) {
            XUngrabKeyboard(display, CurrentTime);
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    XCloseDisplay(display);
    return answered;
}

// Types " //note" at the end of the entry, which holds `text` first, until
// the entry shows it and the program has seen it: the field may show the
// keys before the program has read them, and a Space typed then would beat
// the keyboard's hold and reach the field.
::testing::AssertionResult triggerTypedAfter(RunningQuillmarker& program, test::TextFieldApp& field,
                                             const std::string& text)
{
    field.command("text entry " + text);
    command("xdotool key End type --delay 40 ' //note'");
    if (const std::string shown = field.waitForText("entry", text + " //note"); shown != text + " //note") {
        return ::testing::AssertionFailure() << "the entry holds '" << shown << "'";
    }
    const auto seen = [](const test::ProgramStateProbe::State& state) {
        return state.at("capture").at("triggerTyped") == true;
    };
    if (!program.waitUntil(seen)) {
        return ::testing::AssertionFailure() << "the program has not seen the trigger\n"
                                             << program.describe();
    }
    return ::testing::AssertionSuccess();
}

// The program, its trigger's removal held back while `gate` exists (made
// here; the test removes it to let the removal go): the removal runs on a
// thread that starts with the first trigger and waits at its start. (The
// preloaded library comes before a sanitizer's runtime, which is fine here.)
std::vector<std::string> removalHeldWhile(const std::filesystem::path& gate)
{
    std::ofstream(gate).put('\n');
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    return {"/usr/bin/env",
            std::string("LD_PRELOAD=") + QM_SLOW_CALLS,
            "ASAN_OPTIONS=" + std::string(sanitizerOptions ? sanitizerOptions : "") +
                (sanitizerOptions ? ":" : "") + "verify_asan_link_order=0",
            "QM_SLOW_THREAD_NAME=capture-transit",
            "QM_SLOW_THREAD_GATE=" + gate.string(),
            QM_EXECUTABLE};
}

// The person cancels with Escape while the trigger is still being taken out
// (the removal held back until the test lets it go) and types on: what they
// typed into the capture before the Escape goes with it, and the keys after
// it reach the field once the trigger is out, in order, ahead of the keys
// typed later. No capture opens.
TEST_F(QuillmarkerX11DesktopTest, KeysTypedAfterAnEscapeWhileTheTriggerGoesReachTheField)
{
    ASSERT_TRUE(accessibilityOn());
    test::TextFieldApp field(test::TextFieldApp::Toolkit::gtk);
    const std::filesystem::path gate = home / "removal-gate";
    RunningQuillmarker program(removalHeldWhile(gate));
    ASSERT_TRUE(startedBeside(program, "GTK text fixture"));
    ASSERT_TRUE(triggerTypedAfter(program, field, "hello"));

    command("xdotool key space type --delay 40 'no'");
    command("xdotool key Escape type --delay 40 'ok'");
    // Every key is the program's, none went to the field: "no", the Escape
    // and "ok". The gate opens at once: held beyond the removal's time
    // limit, the removal would give up and leave the trigger.
    ASSERT_TRUE(program.waitUntil(keysHeld(5))) << program.describe();
    ASSERT_TRUE(keyboardAnswered(5s));
    EXPECT_EQ(field.waitForText("entry", "nothing yet", 20ms), "hello //note") << program.output();
    std::filesystem::remove(gate);

    EXPECT_EQ(field.waitForText("entry", "hello ok"), "hello ok") << program.describe();
    ASSERT_TRUE(program.waitUntil(programState::noCapture)) << program.describe();
    command("xdotool type --delay 40 '!'");
    EXPECT_EQ(field.waitForText("entry", "hello ok!"), "hello ok!") << program.output();
    EXPECT_EQ(field.waitForText("entry", "nothing more", 300ms), "hello ok!");
    EXPECT_FALSE(program.waitUntil(programState::captureOpen(), 300ms)) << program.describe();
    EXPECT_EQ(captured(), "");
    EXPECT_TRUE(activeIs("GTK text fixture", 100ms)) << command("xdotool getactivewindow getwindowname");
}

// The removal waits longer than it may (held back until the test lets it
// go, as behind a host that answers late) and gives up: the trigger stays,
// and the Space that ended it reaches the field, once. The capture opens all
// the same, and the next trigger in that field goes as a whole.
TEST_F(QuillmarkerX11DesktopTest, ATriggerLeftInPlaceKeepsItsSpace)
{
    ASSERT_TRUE(accessibilityOn());
    test::TextFieldApp field(test::TextFieldApp::Toolkit::gtk);
    const std::filesystem::path gate = home / "removal-gate";
    RunningQuillmarker program(removalHeldWhile(gate));
    ASSERT_TRUE(startedBeside(program, "GTK text fixture"));
    ASSERT_TRUE(triggerTypedAfter(program, field, "abc"));

    command("xdotool key space");
    ASSERT_TRUE(keyboardAnswered(5s));
    // Time itself is what the removal must run out of.
    std::this_thread::sleep_for(std::chrono::duration<double>(CaptureTriggerTransition::removalTimeLimit) +
                                300ms);
    std::filesystem::remove(gate);
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
    EXPECT_EQ(field.waitForText("entry", "abc //note "), "abc //note ") << program.output();
    EXPECT_NE(program.output().find("Trigger removal given up"), std::string::npos) << program.output();
    command("xdotool key Escape");
    ASSERT_TRUE(program.waitUntil(programState::noCapture)) << program.describe();
    ASSERT_TRUE(activeIs("GTK text fixture", 5s));
    EXPECT_EQ(field.waitForText("entry", "nothing more", 300ms), "abc //note ");

    command("xdotool type --delay 40 'xy //note'");
    ASSERT_EQ(field.waitForText("entry", "abc //note xy //note"), "abc //note xy //note");
    command("xdotool key space");
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
    EXPECT_EQ(field.waitForText("entry", "abc //note xy "), "abc //note xy ") << program.output();
    command("xdotool key Escape");
    ASSERT_TRUE(program.waitUntil(programState::noCapture)) << program.describe();
    EXPECT_EQ(field.waitForText("entry", "nothing more", 300ms), "abc //note xy ");
}

// A fast typist's line and Return go into the capture while the trigger
// is still being taken out (the removal held back until the test lets it
// go), and the keys after the Return are the field's: they reach it once
// the capture has sent the line and the field's window has the keyboard
// back, in order, ahead of the keys typed later.
TEST_F(QuillmarkerX11DesktopTest, KeysTypedAfterAReturnWhileTheTriggerGoesReachTheField)
{
    ASSERT_TRUE(accessibilityOn());
    test::TextFieldApp field(test::TextFieldApp::Toolkit::gtk);
    const std::filesystem::path gate = home / "removal-gate";
    RunningQuillmarker program(removalHeldWhile(gate));
    ASSERT_TRUE(startedBeside(program, "GTK text fixture"));
    ASSERT_TRUE(triggerTypedAfter(program, field, "hello"));

    command("xdotool key space type --delay 40 'buy milk'");
    command("xdotool key Return type --delay 40 'more'");
    // Every key is the program's, none went to the field: the line, the
    // Return and "more". The gate opens at once: held beyond the removal's
    // time limit, the removal would give up and leave the trigger.
    ASSERT_TRUE(program.waitUntil(keysHeld(13))) << program.describe();
    ASSERT_TRUE(keyboardAnswered(5s));
    EXPECT_EQ(field.waitForText("entry", "nothing yet", 20ms), "hello //note") << program.output();
    std::filesystem::remove(gate);

    ASSERT_TRUE(landed(program, "] buy milk\n", 1));
    EXPECT_EQ(field.waitForText("entry", "hello more"), "hello more") << program.describe();
    command("xdotool type --delay 40 '!'");
    EXPECT_EQ(field.waitForText("entry", "hello more!"), "hello more!") << program.output();
    EXPECT_EQ(program.output().find("were not delivered"), std::string::npos) << program.output();
    const std::string noted = captured();
    EXPECT_NE(noted.find("buy milk"), std::string::npos) << noted;
    EXPECT_EQ(noted.find("more"), std::string::npos) << noted;
}

// A field its application empties after a trigger was typed into it (a chat
// box that sent its message, a form reset) no longer holds the trigger: once
// the program has read the field back, the Space typed next opens no capture
// and reaches the field, in a GTK and in a Qt field.
TEST_F(QuillmarkerX11DesktopTest, ATriggerInAFieldItsApplicationEmptiedOpensNothing)
{
    ASSERT_TRUE(accessibilityOn());
    for (const auto toolkit : {test::TextFieldApp::Toolkit::gtk, test::TextFieldApp::Toolkit::qt}) {
        SCOPED_TRACE(toolkit == test::TextFieldApp::Toolkit::gtk ? "GTK" : "Qt");
        test::TextFieldApp field(toolkit);
        RunningQuillmarker program({QM_EXECUTABLE});
        ASSERT_TRUE(startedBeside(program, titleOf(toolkit)));
        field.command("text entry hello");
        command("xdotool key End type --delay 40 ' //note'");
        ASSERT_EQ(field.waitForText("entry", "hello //note"), "hello //note");
        ASSERT_TRUE(program.waitUntil(triggerTyped(true))) << program.describe();
        // The person pauses: a change of the field now is not their typing.
        std::this_thread::sleep_for(500ms);
        field.command("text entry hello");
        EXPECT_TRUE(program.waitUntil(triggerTyped(false))) << program.describe();
        command("xdotool key space");
        EXPECT_EQ(field.waitForText("entry", "hello "), "hello ") << program.describe();
        EXPECT_FALSE(program.waitUntil(anyCapture, 300ms)) << program.describe();
    }
}

}  // namespace
}  // namespace qm
