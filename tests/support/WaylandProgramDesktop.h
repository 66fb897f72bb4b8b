#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/RunningQuillmarker.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace qm::test {

// The real program, its output read line by line and its state asked over
// the desktop's session bus.
class WaylandProgram : public RunningQuillmarker {
public:
    explicit WaylandProgram(const std::string& executable) : RunningQuillmarker({executable}) {}
    // The output with what the program wrote since it was last read, and its
    // last state, for a failure's message.
    std::string everything() { return describe(); }
    // Asks the program to quit; true once it ended on its own with status 0.
    bool stop();
};

// The program's folders and a headless GNOME Shell whose input method daemon
// knows the program's engines (and the desktop's own, never an installed copy
// of ours), with the person's `sources` set: the environment points at both
// while the object lives. The person went through onboarding and agreed on
// an earlier start that the program's engines take their layouts' places.
// `defaults` (a JSON object's members, without braces) join the program's
// settings.
class WaylandProgramDesktop {
public:
    WaylandProgramDesktop(const std::string& sources, HeadlessGnomeShell::Options options,
                          const std::string& defaults = {});

    HeadlessGnomeShell& shell() { return shell_; }
    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path notes() const { return home_ / "Documents/Quillmarker/Quick Capture.md"; }
    std::string notesText() const;
    // The program's recovery log of lines that did not reach their target.
    std::string recoveryLogText() const;

private:
    static const std::filesystem::path& withComponents(const std::filesystem::path& components);

    TempDir home_;
    ScopedEnvironment homeVariable_{"HOME", home_.path().string()};
    ScopedEnvironment data_{"XDG_DATA_HOME", (home_ / "data").string()};
    ScopedEnvironment config_{"XDG_CONFIG_HOME", (home_ / "config").string()};
    ScopedEnvironment documents_{"XDG_DOCUMENTS_DIR", (home_ / "Documents").string()};
    ScopedEnvironment sessionType_{"XDG_SESSION_TYPE", "wayland"};
    ScopedEnvironment platform_{"QT_QPA_PLATFORM", std::nullopt};
    TempDir components_;
    // After the folders: the settings service the shell starts keeps them
    // under its XDG_CONFIG_HOME, where the program reads them.
    HeadlessGnomeShell shell_;
};

// Whether the program came up on the Wayland desktop with its tap listening
// and its engines as the person's input sources, `sources` in their order,
// and the input method daemon typing with one of them: each within 30 s
// (longer on a slower build).
::testing::AssertionResult startedWithEngines(RunningQuillmarker& program, const std::string& sources);

// The input method daemon's engine, as `ibus engine` names it, once it is
// `engine`, else what it was after 20 s (longer on a slower build).
std::string daemonEngineOnceItIs(const std::string& engine);

// The note holds `line` within 30 s (longer on a slower build); the
// program's output is read meanwhile.
::testing::AssertionResult landed(RunningQuillmarker& program, const WaylandProgramDesktop& desktop,
                                  const std::string& line);

// Types `text` between `before` and `after` in the field, each key held
// until the field shows it: the compositor's virtual keyboard lets go of
// Shift faster than any hand, and a key still on its way through the input
// method would then arrive unshifted (with either engine).
::testing::AssertionResult typeSeen(HeadlessGnomeShell& shell, GtkImEntryApp& entry,
                                    const std::string& before, std::u32string_view text,
                                    const std::string& after);

std::string utf8(std::u32string_view text);

// Where the desktop tests leave screenshots for a person to look at
// (<build folder>/screenshots), made.
std::filesystem::path desktopScreenshotFolder();

}  // namespace qm::test
