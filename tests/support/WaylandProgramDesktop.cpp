/*
 * Test helpers for running the program on a headless GNOME Shell under Wayland. A desktop object
 * prepares a private home, the program's settings and a folder of input method components before
 * the shell starts. Free functions then poll, with bounds multiplied by kSlowerBuild, for the
 * program's state, the desktop's input sources and engine, the notes file and a field's text. Most
 * loops drain the program's output between tries, so its pipe never fills, and a failure carries
 * the program's describe() text.
 */
#include "support/WaylandProgramDesktop.h"

#include <fstream>
#include <optional>
#include <sstream>

#include <sys/wait.h>

#include <QString>
#include <xkbcommon/xkbcommon.h>

#include "support/ShellCommand.h"
#include "support/SlowerBuild.h"

namespace qm::test {

using namespace std::chrono_literals;

namespace {

std::string fileText(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as empty text.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

bool WaylandProgram::stop()
{
    terminate();
    // 30 s, or 90 s on a sanitizer build; false on a timeout, an end by signal or a nonzero
    // status, and readRest takes what the program wrote last.
    const std::optional<int> status = waitForExit(30s * kSlowerBuild);
    readRest();
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

WaylandProgramDesktop::WaylandProgramDesktop(const std::string& sources, HeadlessGnomeShell::Options options,
                                             const std::string& defaults)
    : shell_(withComponents(components_.path()), options)
{
    std::filesystem::create_directories(home_ / "config/com.quillmarker.app");
    // With `defaults` `"a": 1` this writes {"hasCompletedOnboarding": true, "hasSelectedShortcut":
    // true, "a": 1}.
    std::ofstream(home_ / "config/com.quillmarker.app/defaults.json")
        << R"({"hasCompletedOnboarding": true, "hasSelectedShortcut": true)"
        << (defaults.empty() ? "" : ", " + defaults) << "}";
    // shell_ is built before the body runs, so the setting goes to the settings service it
    // started; `sources` is put inside double quotes as it stands.
    command("gsettings set org.gnome.desktop.input-sources sources \"" + sources + "\"");
    std::filesystem::create_directories(home_ / "data/com.quillmarker.app");
    std::ofstream(home_ / "data/com.quillmarker.app/input-sources-agreed") << "agreed\n";
}

std::string WaylandProgramDesktop::notesText() const
{
    return fileText(notes());
}

std::string WaylandProgramDesktop::recoveryLogText() const
{
    return fileText(home_ / "data/com.quillmarker.app/fallback_captures.log");
}

const std::filesystem::path& WaylandProgramDesktop::withComponents(const std::filesystem::path& components)
{
    // Called from shell_'s initializer: components_ is declared before shell_, so its folder
    // exists by then. Every installed component but one named quillmarker.xml is copied, so the
    // daemon knows the desktop's engines and no installed copy of the program's.
    for (const auto& installed : std::filesystem::directory_iterator("/usr/share/ibus/component")) {
        if (installed.path().filename() != "quillmarker.xml") {
            std::filesystem::copy(installed.path(), components / installed.path().filename());
        }
    }
    std::string component = fileText(QM_IBUS_COMPONENT);
    // Only the first "@EXEC@" (6 characters) is replaced.
    component.replace(component.find("@EXEC@"), 6, "/bin/true");
    std::ofstream(components / "quillmarker.xml") << component;
    return components;
}

::testing::AssertionResult startedWithEngines(RunningQuillmarker& program, const std::string& sources)
{
    const auto onWayland = [](const ProgramStateProbe::State& state) {
        return state.at("desktop") == "wayland" && programState::tapRuns(state);
    };
    if (!program.waitUntil(onWayland, 30s)) {
        return ::testing::AssertionFailure() << program.describe();
    }
    // It puts the engines in once it answers for them.
    std::string current;
    // `sources` has to be written exactly as gsettings get prints it, or this loop runs to its
    // bound.
    for (const auto until = std::chrono::steady_clock::now() + 30s * kSlowerBuild;
         current != sources && std::chrono::steady_clock::now() < until;) {
        current = command("gsettings get org.gnome.desktop.input-sources sources");
        program.drain(50ms);
    }
    if (current != sources) {
        return ::testing::AssertionFailure() << "the input sources are " << current << "\n"
                                             << program.describe();
    }
    // And the keys go to one of them: a shell that kept an engine of its own
    // over the program's would leave every case after this one without keys.
    const auto ours = [&sources](const std::string& engine) {
        // With sources "[('ibus', 'quillmarker-us')]", engine "quillmarker-us" passes. An error
        // message, which 2>&1 puts in `engine`, fails both tests.
        return engine.rfind("quillmarker-", 0) == 0 && sources.find("'" + engine + "'") != std::string::npos;
    };
    std::string engine;
    for (const auto until = std::chrono::steady_clock::now() + 30s * kSlowerBuild;
         !ours(engine) && std::chrono::steady_clock::now() < until;) {
        engine = command("ibus engine 2>&1");
        program.drain(50ms);
    }
    if (!ours(engine)) {
        return ::testing::AssertionFailure()
               << "the input sources are " << current << " but the input method daemon's engine stays '"
               << engine << "'\n"
               << program.describe();
    }
    return ::testing::AssertionSuccess();
}

std::string utf8(std::u32string_view text)
{
    // Goes through Qt's UCS-4 decoding to UTF-8.
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

::testing::AssertionResult landed(RunningQuillmarker& program, const WaylandProgramDesktop& desktop,
                                  const std::string& line)
{
    const auto until = std::chrono::steady_clock::now() + 30s * kSlowerBuild;
    // The note is read from disk again on each pass.
    while (desktop.notesText().find(line) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) {
            return ::testing::AssertionFailure() << desktop.notesText() << "\n" << program.describe();
        }
        program.drain(20ms);
    }
    return ::testing::AssertionSuccess();
}

std::string daemonEngineOnceItIs(const std::string& engine)
{
    std::string current;
    // Asks again straight away, with no pause and no output drained.
    for (const auto until = std::chrono::steady_clock::now() + 20s * kSlowerBuild;
         current != engine && std::chrono::steady_clock::now() < until;) {
        current = command("ibus engine 2>&1");
    }
    return current;
}

::testing::AssertionResult typeSeen(HeadlessGnomeShell& shell, GtkImEntryApp& entry,
                                    const std::string& before, std::u32string_view text,
                                    const std::string& after)
{
    std::string shown = before;
    for (const char32_t c : text) {
        // `shown` grows by one character per key: with before "a", text U"Bc" and after "z", the
        // field must show "aBz", then "aBcz".
        shown += utf8({&c, 1});
        // The key is held down while the field is awaited and let go only afterwards, even when
        // the wait failed.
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

std::filesystem::path desktopScreenshotFolder()
{
    // The folder above the test executable's own.
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace qm::test
