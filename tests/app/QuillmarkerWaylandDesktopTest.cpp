// The real program in a GNOME Wayland session of the test's own (a headless
// GNOME Shell), with its keyboard engine as the input source, beside a GTK
// entry of another process that the compositor types into as a person would.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <QList>
#include <QString>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "support/ChildProcess.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/LineReader.h"
#include "support/ScopedEnvironment.h"
#include "support/ShellCommand.h"
#include "support/SlowerBuild.h"
#include "support/TempDir.h"

namespace qm {
namespace {

using test::command;

using namespace std::chrono_literals;
using test::GtkImEntryApp;
using test::HeadlessGnomeShell;

// The program, its standard output and error read line by line.
class Program {
public:
    Program()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        test::ChildProcess::Options options;
        options.stdoutFd = fds[1];
        process_ = test::ChildProcess({"/bin/sh", "-c", "exec \"$0\" 2>&1", QM_EXECUTABLE}, options);
        close(fds[1]);
        fd_ = fds[0];
        lines_ = test::LineReader(fd_);
    }
    ~Program()
    {
        process_.stop();
        close(fd_);
    }
    bool waitFor(const std::string& fragment, std::chrono::milliseconds limit = 30s)
    {
        const auto until = std::chrono::steady_clock::now() + limit * test::kSlowerBuild;
        while (std::chrono::steady_clock::now() < until) {
            const std::string line = lines_.next(200ms);
            if (!line.empty()) {
                output_ += line + "\n";
            }
            if (line.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    const std::string& output() const { return output_; }
    // The output with what the program wrote since it was last read, for a
    // failure's message: the lines after the last one waited for tell what
    // went wrong.
    const std::string& everything()
    {
        waitFor("\n", 1s);
        return output_;
    }
    // Asks the program to quit; its last lines can still be read.
    void stop() { kill(process_.pid(), SIGTERM); }

private:
    test::ChildProcess process_;
    test::LineReader lines_;
    int fd_ = -1;
    std::string output_;
};

// The program's folders and a headless GNOME Shell whose input method daemon
// knows the program's engines (and the desktop's own, never an installed copy
// of ours), with the person's `sources` set: the environment points at both
// while the object lives.
class ProgramDesktop {
public:
    ProgramDesktop(const std::string& sources, HeadlessGnomeShell::Options options)
        : shell_(withComponents(components_.path()), options)
    {
        std::filesystem::create_directories(home_ / "config/com.quillmarker.app");
        std::ofstream(home_ / "config/com.quillmarker.app/defaults.json")
            << R"({"hasCompletedOnboarding": true, "hasSelectedShortcut": true})";
        command("gsettings set org.gnome.desktop.input-sources sources \"" + sources + "\"");
        // They agreed on an earlier start that the program's engines take their layouts' places.
        std::filesystem::create_directories(home_ / "data/com.quillmarker.app");
        std::ofstream(home_ / "data/com.quillmarker.app/input-sources-agreed") << "agreed\n";
    }

    HeadlessGnomeShell& shell() { return shell_; }
    std::filesystem::path notes() const { return home_ / "Documents/Quillmarker/Quick Capture.md"; }
    std::string notesText() const
    {
        std::ifstream note(notes());
        std::stringstream text;
        text << note.rdbuf();
        return text.str();
    }

private:
    static const std::filesystem::path& withComponents(const std::filesystem::path& components)
    {
        for (const auto& installed : std::filesystem::directory_iterator("/usr/share/ibus/component")) {
            if (installed.path().filename() != "quillmarker.xml") {
                std::filesystem::copy(installed.path(), components / installed.path().filename());
            }
        }
        std::ifstream shipped(QM_IBUS_COMPONENT);
        std::stringstream xml;
        xml << shipped.rdbuf();
        std::string component = xml.str();
        component.replace(component.find("@EXEC@"), 6, "/bin/true");
        std::ofstream(components / "quillmarker.xml") << component;
        return components;
    }

    test::TempDir home_;
    test::ScopedEnvironment homeVariable_{"HOME", home_.path().string()};
    test::ScopedEnvironment data_{"XDG_DATA_HOME", (home_ / "data").string()};
    test::ScopedEnvironment config_{"XDG_CONFIG_HOME", (home_ / "config").string()};
    test::ScopedEnvironment documents_{"XDG_DOCUMENTS_DIR", (home_ / "Documents").string()};
    test::ScopedEnvironment sessionType_{"XDG_SESSION_TYPE", "wayland"};
    test::ScopedEnvironment platform_{"QT_QPA_PLATFORM", std::nullopt};
    test::TempDir components_;
    // After the folders: the settings service the shell starts keeps them
    // under its XDG_CONFIG_HOME, where the program reads them.
    HeadlessGnomeShell shell_;
};

// Whether the program came up on the Wayland desktop with its engines as the
// input sources and its tap listening.
::testing::AssertionResult startedWithEngines(Program& program)
{
    // It puts the engines back once it answers for them.
    if (!program.waitFor("input sources are in place again") ||
        program.output().find("running on the Wayland desktop") == std::string::npos ||
        program.output().find("the engine answers for") == std::string::npos ||
        !program.waitFor("Event tap successfully started")) {
        return ::testing::AssertionFailure()
               << program.output() << command("gsettings get org.gnome.desktop.input-sources sources");
    }
    return ::testing::AssertionSuccess();
}

std::string utf8(std::u32string_view text)
{
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// Types `text` between `before` and `after` in the field, each key held
// until the field shows it: the compositor's virtual keyboard lets go of
// Shift faster than any hand, and a key still on its way through the input
// method would then arrive unshifted (with either engine).
::testing::AssertionResult typeSeen(HeadlessGnomeShell& shell, GtkImEntryApp& entry,
                                    const std::string& before, std::u32string_view text,
                                    const std::string& after)
{
    std::string shown = before;
    for (const char32_t c : text) {
        shown += utf8({&c, 1});
        shell.pressKeysym(xkb_utf32_to_keysym(c), true);
        const std::string seen = entry.waitForText(shown + after);
        shell.pressKeysym(xkb_utf32_to_keysym(c), false);
        if (seen != shown + after) {
            return ::testing::AssertionFailure()
                   << "the field shows '" << seen << "', not '" << shown + after << "'";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(QuillmarkerWaylandDesktopTest, CapturesFromAGtkEntryThroughTheInputMethod)
{
    if (!HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "needs gnome-shell";
    }
    // The person's layout has é on it.
    ProgramDesktop desktop("[('xkb', 'fr')]", {});
    HeadlessGnomeShell& shell = desktop.shell();

    Program program;
    ASSERT_TRUE(startedWithEngines(program));
    // A new window takes the focus from the program's own.
    GtkImEntryApp entry;

    ASSERT_TRUE(typeSeen(shell, entry, "", U"héllo //note", "")) << program.output();
    shell.tapKeysym(XKB_KEY_space);
    ASSERT_TRUE(program.waitFor("Entered Capture Mode")) << program.output();
    // The trigger left the field, and its Space never reached it.
    EXPECT_EQ(entry.waitForText("héllo "), "héllo ") << program.output();
    shell.type(U"buy milk");
    const auto shots = std::filesystem::path(QM_EXECUTABLE).parent_path() / "screenshots";
    std::filesystem::create_directories(shots);
    const auto popup = shell.screenshot(0, 0, 1280, 800, shots / "wayland-capture-popup.png");
    EXPECT_GT(popup.width, 0);
    shell.tapKeysym(XKB_KEY_Return);
    ASSERT_TRUE(program.waitFor("Successfully sent capture")) << program.output();
    EXPECT_NE(desktop.notesText().find("] buy milk\n"), std::string::npos)
        << desktop.notesText() << program.output();
    // The line went into the capture alone: the field kept what came before the trigger.
    EXPECT_EQ(entry.text(300ms), "héllo ");
    // And the field has its keys back.
    shell.type(U"ok");
    EXPECT_EQ(entry.waitForText("héllo ok"), "héllo ok") << (program.waitFor("never", 1s), program.output());

    // Quitting gives the person their own sources back.
    EXPECT_EQ(command("gsettings get org.gnome.desktop.input-sources sources"),
              "[('ibus', 'quillmarker-fr')]");
    program.stop();
    EXPECT_TRUE(program.waitFor("Quillmarker stopped")) << program.output();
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
    ProgramDesktop desktop("[('xkb', 'fr')]", {});
    HeadlessGnomeShell& shell = desktop.shell();
    GtkImEntryApp entry;
    ASSERT_TRUE(typeSeen(shell, entry, "", U"ok", ""));

    Program program;
    ASSERT_TRUE(startedWithEngines(program));
    ASSERT_TRUE(program.waitFor("Quillmarker is running")) << program.everything();
    // The engine is the input source now: a key typed while a window of the
    // program had the keyboard would reach that window, not the entry.
    EXPECT_TRUE(typeSeen(shell, entry, "ok", U" yes", "")) << program.everything();
    // And a trigger typed there opens a capture.
    EXPECT_TRUE(typeSeen(shell, entry, "ok yes", U" //note", "")) << program.everything();
    shell.tapKeysym(XKB_KEY_space);
    EXPECT_TRUE(program.waitFor("Entered Capture Mode")) << program.everything();
    shell.tapKeysym(XKB_KEY_Escape);
    program.stop();
    EXPECT_TRUE(program.waitFor("Quillmarker stopped")) << program.everything();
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
// and the moment the shell has made it the current one.
::testing::AssertionResult switchInputSource(HeadlessGnomeShell& shell, const std::string& engine)
{
    shell.pressKeysym(XKB_KEY_Super_L, true);
    shell.tapKeysym(XKB_KEY_space);
    shell.pressKeysym(XKB_KEY_Super_L, false);
    const std::string first = "[('ibus', '" + engine + "')";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string mru;
    while (std::chrono::steady_clock::now() < deadline) {
        mru = command("gsettings get org.gnome.desktop.input-sources mru-sources");
        if (mru.starts_with(first)) {
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "the current input source stays " << mru;
}

std::size_t occurrences(const std::string& text, const std::string& fragment)
{
    std::size_t count = 0;
    for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) {
        ++count;
    }
    return count;
}

// Every toolkit and kind of field, each in a window of its own that closes
// when its case is over (a capture a case left open ends with its window).
TEST(QuillmarkerWaylandDesktopTest, CapturesInEachToolkitAndKindOfFieldWithEachOfTwoLayouts)
{
    if (!HeadlessGnomeShell::installed() || access("/usr/bin/Xwayland", X_OK) != 0) {
        GTEST_SKIP() << "needs gnome-shell and xwayland";
    }
    // Two layouts, the one with é first; the clipboard goes through XWayland.
    ProgramDesktop desktop("[('xkb', 'fr'), ('xkb', 'us')]", {.xwayland = true});
    HeadlessGnomeShell& shell = desktop.shell();
    Program program;
    ASSERT_TRUE(startedWithEngines(program));
    // Each layout has its engine, in the person's order.
    EXPECT_EQ(command("gsettings get org.gnome.desktop.input-sources sources"),
              "[('ibus', 'quillmarker-fr'), ('ibus', 'quillmarker-us')]");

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
    std::size_t captures = 0;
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
                // the keys after it: no capture held them.
                return;
            }
            ++captures;
            // The Space held as a person holds it, until the capture opened.
            shell.pressKeysym(XKB_KEY_space, true);
            const bool opened = program.waitFor("Entered Capture Mode");
            shell.pressKeysym(XKB_KEY_space, false);
            ASSERT_TRUE(opened) << program.everything();
            // The trigger left the field, and its Space never reached it.
            ASSERT_EQ(entry.waitForText(c.field + c.after), c.field + c.after) << program.everything();
            shell.type(c.line);
            const std::string name = "wayland-capture-popup-" + std::to_string(&c - cases) + ".png";
            EXPECT_GT(shell.screenshot(0, 0, 1280, 800, shots / name).width, 0);
            shell.tapKeysym(c.ending);
            if (c.ending == XKB_KEY_Return) {
                ASSERT_TRUE(program.waitFor("Successfully sent capture")) << program.everything();
            }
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
                EXPECT_NE(desktop.notesText().find("] " + c.landed + "\n"), std::string::npos)
                    << desktop.notesText() << program.everything();
            }
        }();
    }

    // Quitting gives the person their own sources back, in their order.
    program.stop();
    EXPECT_TRUE(program.waitFor("Quillmarker stopped")) << program.everything();
    EXPECT_EQ(command("gsettings get org.gnome.desktop.input-sources sources"),
              "[('xkb', 'fr'), ('xkb', 'us')]");
    // A capture opened for each trigger outside the password fields, and
    // nothing typed in those reached the log.
    EXPECT_EQ(occurrences(program.output(), "Entered Capture Mode"), captures) << program.everything();
    EXPECT_EQ(program.output().find("phyr"), std::string::npos) << program.everything();
}

}  // namespace
}  // namespace qm
