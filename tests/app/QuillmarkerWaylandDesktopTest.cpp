// The real program in a GNOME Wayland session of the test's own (a headless
// GNOME Shell), with its keyboard engine as the input source, beside a GTK
// entry of another process that the compositor types into as a person would.

#include <chrono>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <QList>
#include <QString>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/ShellCommand.h"
#include "support/WaylandProgramDesktop.h"

namespace qm {
namespace {

using test::command;

using namespace std::chrono_literals;
using test::GtkImEntryApp;
using test::HeadlessGnomeShell;

namespace programState = test::programState;
using test::landed;
using test::startedWithEngines;
using test::typeSeen;
using test::utf8;

// The program, started from the build.
class Program : public test::WaylandProgram {
public:
    Program() : WaylandProgram(QM_EXECUTABLE) {}
};

TEST(QuillmarkerWaylandDesktopTest, CapturesFromAGtkEntryThroughTheInputMethod)
{
    if (!HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "needs gnome-shell";
    }
    // The person's layout has é on it.
    test::WaylandProgramDesktop desktop("[('xkb', 'fr')]", {});
    HeadlessGnomeShell& shell = desktop.shell();

    Program program;
    ASSERT_TRUE(startedWithEngines(program, "[('ibus', 'quillmarker-fr')]"));
    // A new window takes the focus from the program's own.
    GtkImEntryApp entry;

    ASSERT_TRUE(typeSeen(shell, entry, "", U"héllo //note", "")) << program.everything();
    shell.tapKeysym(XKB_KEY_space);
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"), 30s)) << program.everything();
    // The trigger left the field, and its Space never reached it.
    EXPECT_EQ(entry.waitForText("héllo "), "héllo ") << program.everything();
    shell.type(U"buy milk");
    const auto shots = std::filesystem::path(QM_EXECUTABLE).parent_path() / "screenshots";
    std::filesystem::create_directories(shots);
    const auto popup = shell.screenshot(0, 0, 1280, 800, shots / "wayland-capture-popup.png");
    EXPECT_GT(popup.width, 0);
    shell.tapKeysym(XKB_KEY_Return);
    ASSERT_TRUE(landed(program, desktop, "] buy milk\n"));
    // The line went into the capture alone: the field kept what came before the trigger.
    EXPECT_EQ(entry.text(300ms), "héllo ");
    // And the field has its keys back.
    shell.type(U"ok");
    EXPECT_EQ(entry.waitForText("héllo ok"), "héllo ok") << program.everything();

    // Quitting gives the person their own sources back.
    EXPECT_EQ(command("gsettings get org.gnome.desktop.input-sources sources"),
              "[('ibus', 'quillmarker-fr')]");
    EXPECT_TRUE(program.stop()) << program.everything();
    EXPECT_EQ(command("gsettings get org.gnome.desktop.input-sources sources"), "[('xkb', 'fr')]");
}

// The program started again (at login, after a crash, by the input method
// daemon) while the person types in another application: no window of its
// own takes the keyboard from theirs, and their next keys land where they
// were typing, through its engine.
TEST(QuillmarkerWaylandDesktopTest, StartingAgainLeavesTheKeyboardWithTheApplicationInFront)
{
    if (!HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "needs gnome-shell";
    }
    test::WaylandProgramDesktop desktop("[('xkb', 'fr')]", {});
    HeadlessGnomeShell& shell = desktop.shell();
    GtkImEntryApp entry;
    ASSERT_TRUE(typeSeen(shell, entry, "", U"ok", ""));

    Program program;
    ASSERT_TRUE(startedWithEngines(program, "[('ibus', 'quillmarker-fr')]"));
    // The engine is the input source now: a key typed while a window of the
    // program had the keyboard would reach that window, not the entry.
    EXPECT_TRUE(typeSeen(shell, entry, "ok", U" yes", "")) << program.everything();
    // And a trigger typed there opens a capture.
    EXPECT_TRUE(typeSeen(shell, entry, "ok yes", U" //note", "")) << program.everything();
    shell.tapKeysym(XKB_KEY_space);
    EXPECT_TRUE(program.waitUntil(programState::captureOpen("note"), 30s)) << program.everything();
    shell.tapKeysym(XKB_KEY_Escape);
    EXPECT_TRUE(program.waitUntil(programState::noCapture, 30s)) << program.everything();
    EXPECT_TRUE(program.stop()) << program.everything();
}

// One capture as a person types it in another application's field: what the
// field holds around the caret at first, what they type there (passed to
// the field), and what they type once a capture opened (none: no capture may
// open there).
struct FieldCase {
    const char* what;
    GtkImEntryApp::Toolkit toolkit;
    GtkImEntryApp::Purpose purpose;
    const char* layout;  // the person's input source it is typed with
    std::string before;  // the field's text before and after the caret at first
    std::string after;
    std::u32string typed;
    std::u32string line;  // typed once the capture opened, then `ending`
    std::uint32_t ending;
    std::string field;   // before the caret once the capture ended (`after` stays)
    std::string landed;  // what the note got ("": nothing)
    std::string pasted;  // the clipboard's text, pasted in the field ("": not looked at)
};

using Toolkit = GtkImEntryApp::Toolkit;
using Purpose = GtkImEntryApp::Purpose;

// The desktop's next input source, as a person switches to it (Super+Space),
// and the moment the input method daemon gives the keys to its engine. The
// shell records the switch in its settings first and hands the engine over
// afterwards: on a loaded machine that came seconds later, after a trigger
// typed in the next window had gone to the engine before, whose leaving
// then ended the capture.
::testing::AssertionResult switchInputSource(HeadlessGnomeShell& shell, const std::string& engine)
{
    shell.pressKeysym(XKB_KEY_Super_L, true);
    shell.tapKeysym(XKB_KEY_space);
    shell.pressKeysym(XKB_KEY_Super_L, false);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string current;
    while (std::chrono::steady_clock::now() < deadline) {
        current = shell.currentEngine();
        if (current == engine) {
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "the keys stay with the engine '" << current << "'";
}

// Every toolkit and kind of field, each in a window of its own that closes
// when its case is over (a capture a case left open ends with its window).
TEST(QuillmarkerWaylandDesktopTest, CapturesInEachToolkitAndKindOfFieldWithEachOfTwoLayouts)
{
    if (!HeadlessGnomeShell::installed() || access("/usr/bin/Xwayland", X_OK) != 0) {
        GTEST_SKIP() << "needs gnome-shell and xwayland";
    }
    // Two layouts, the one with é first; the clipboard goes through XWayland.
    test::WaylandProgramDesktop desktop("[('xkb', 'fr'), ('xkb', 'us')]", {.xwayland = true});
    HeadlessGnomeShell& shell = desktop.shell();
    Program program;
    // Each layout has its engine, in the person's order.
    ASSERT_TRUE(startedWithEngines(program, "[('ibus', 'quillmarker-fr'), ('ibus', 'quillmarker-us')]"));

    // 👍 has no key on either layout (the compositor types only keysyms of
    // the current keymap): it is in the field from the start. A word is typed
    // before each trigger, as in a window just opened the program learns
    // which application is in front only a moment after its first key.
    const std::string thumbs = "héllo 👍 ";
    const std::string typedOn = thumbs + "ok ";
    const FieldCase cases[] = {
        {"a GTK 3 entry", Toolkit::gtk3, Purpose::normal, "fr", thumbs, "", U"ok //note", U"buy milk",
         XKB_KEY_Return, typedOn, "buy milk", ""},
        {"a GTK 4 entry", Toolkit::gtk4, Purpose::normal, "fr", thumbs, "", U"ok //note", U"buy bread",
         XKB_KEY_Return, typedOn, "buy bread", ""},
        {"a Qt line edit", Toolkit::qt6, Purpose::normal, "fr", thumbs, "", U"ok //note", U"buy tea",
         XKB_KEY_Return, typedOn, "buy tea", ""},
        {"a GTK 3 entry, caret mid-text", Toolkit::gtk3, Purpose::normal, "fr", thumbs, "wörld", U"ok //note",
         U"call anna", XKB_KEY_Return, typedOn, "call anna", ""},
        {"a GTK 4 entry, caret mid-text", Toolkit::gtk4, Purpose::normal, "fr", thumbs, "wörld", U"ok //note",
         U"call bob", XKB_KEY_Return, typedOn, "call bob", ""},
        {"a Qt line edit, caret mid-text", Toolkit::qt6, Purpose::normal, "fr", thumbs, "wörld", U"ok //note",
         U"call eve", XKB_KEY_Return, typedOn, "call eve", ""},
        {"a GTK 3 password entry", Toolkit::gtk3, Purpose::password, "fr", "", "", U"zéphyr//note ok", U"", 0,
         "zéphyr//note ok", "", ""},
        {"a GTK 4 password entry", Toolkit::gtk4, Purpose::password, "fr", "", "", U"zéphyr//note ok", U"", 0,
         "zéphyr//note ok", "", ""},
        {"a Qt password line edit", Toolkit::qt6, Purpose::password, "fr", "", "", U"zéphyr//note ok", U"", 0,
         "zéphyr//note ok", "", ""},
        {"a GTK 3 terminal", Toolkit::gtk3, Purpose::terminal, "fr", "", "", U"héllo //note", U"water plants",
         XKB_KEY_Return, "héllo ", "water plants", ""},
        {"a GTK 4 terminal", Toolkit::gtk4, Purpose::terminal, "fr", "", "", U"héllo //note", U"wash car",
         XKB_KEY_Return, "héllo ", "wash car", ""},
        // The keys typed right after Escape are the field's.
        {"a capture left with Escape", Toolkit::gtk3, Purpose::normal, "fr", thumbs, "", U"ok //note",
         U"feed the cat", XKB_KEY_Escape, typedOn, "", ""},
        // The second layout's engine, and a result for the clipboard.
        {"a calculation", Toolkit::gtk4, Purpose::normal, "us", "total ", "", U"is //calc", U"2+2",
         XKB_KEY_Return, "total is ", "", "4"},
        {"a Qt line edit on the second layout", Toolkit::qt6, Purpose::normal, "us", "hello ", "",
         U"ok //note", U"buy figs", XKB_KEY_Return, "hello ok ", "buy figs", ""},
    };
    const auto shots = std::filesystem::path(QM_EXECUTABLE).parent_path() / "screenshots";
    std::filesystem::create_directories(shots);
    std::string layout = "fr";
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        [&] {
            if (c.layout != layout) {
                ASSERT_TRUE(switchInputSource(shell, std::string("quillmarker-") + c.layout));
                layout = c.layout;
            }
            const int caret = static_cast<int>(QString::fromStdString(c.before).toUcs4().size());
            GtkImEntryApp entry(c.purpose, c.before + c.after, caret, c.toolkit);
            ASSERT_TRUE(typeSeen(shell, entry, c.before, c.typed, c.after)) << program.everything();
            if (c.line.empty()) {
                // Every key reached the field, the Space after the trigger too, and
                // the keys after it: no capture held them, nor is one open.
                const auto state = program.state();
                ASSERT_TRUE(state) << program.everything();
                EXPECT_TRUE(programState::noCapture(*state)) << *state;
                return;
            }
            // The Space held as a person holds it, until the capture opened.
            shell.pressKeysym(XKB_KEY_space, true);
            const bool opened = program.waitUntil(programState::captureOpen(), 30s);
            shell.pressKeysym(XKB_KEY_space, false);
            ASSERT_TRUE(opened) << program.everything();
            // The trigger left the field, and its Space never reached it.
            ASSERT_EQ(entry.waitForText(c.field + c.after), c.field + c.after) << program.everything();
            shell.type(c.line);
            const std::string name = "wayland-capture-popup-" + std::to_string(&c - cases) + ".png";
            EXPECT_GT(shell.screenshot(0, 0, 1280, 800, shots / name).width, 0);
            shell.tapKeysym(c.ending);
            ASSERT_TRUE(program.waitUntil(programState::noCapture, 30s)) << program.everything();
            if (!c.pasted.empty()) {
                // A Wayland client reads the clipboard: the entry pastes it. The
                // compositor hands the X selection on when it notices the new
                // owner: a paste before then finds nothing, and a person would
                // paste again. Control is held until the paste shows, as typeSeen
                // holds Shift: let go at once, it could overtake the V on its way
                // through the input method, and the field would get a v.
                const std::string pasted = c.field + c.pasted + c.after;
                for (int attempt = 0; attempt < 5 && entry.text() != pasted; ++attempt) {
                    shell.pressKeysym(XKB_KEY_Control_L, true);
                    shell.pressKeysym(XKB_KEY_v, true);
                    entry.waitForText(pasted, 3s);
                    shell.pressKeysym(XKB_KEY_v, false);
                    shell.pressKeysym(XKB_KEY_Control_L, false);
                }
                ASSERT_EQ(entry.text(), pasted) << program.everything();
                EXPECT_TRUE(typeSeen(shell, entry, pasted, U"ok", c.after)) << program.everything();
            } else {
                // The line went into the capture alone, and the field has its keys back.
                EXPECT_TRUE(typeSeen(shell, entry, c.field, U"ok", c.after)) << program.everything();
            }
            const std::string line = "] " + utf8(c.line) + "\n";
            if (c.landed.empty()) {
                EXPECT_EQ(desktop.notesText().find(line), std::string::npos) << desktop.notesText();
            } else {
                EXPECT_TRUE(landed(program, desktop, "] " + c.landed + "\n"));
            }
        }();
    }

    // Quitting gives the person their own sources back, in their order.
    EXPECT_TRUE(program.stop()) << program.everything();
    EXPECT_EQ(command("gsettings get org.gnome.desktop.input-sources sources"),
              "[('xkb', 'fr'), ('xkb', 'us')]");
    // Nothing typed in the password fields reached the log.
    EXPECT_EQ(program.output().find("phyr"), std::string::npos) << program.everything();
}

}  // namespace
}  // namespace qm
