#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/HeadlessGnomeShell.h"
#include "support/RunningQuillmarker.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace qm::test {

// The program's folders and a headless GNOME Shell whose input method daemon
// knows the program's engines (and the desktop's own, never an installed copy
// of ours), with the person's input `sources` set and onboarding behind them:
// they agreed on an earlier start that the program's engines take their
// layouts' places. `defaults` (a JSON object's members, without braces) join
// the program's settings. The environment points at both while the object
// lives.
class GnomeProgramDesktop {
public:
    GnomeProgramDesktop(const std::string& sources, HeadlessGnomeShell::Options options,
                        const std::string& defaults = {});

    HeadlessGnomeShell& shell() { return shell_; }

    // Whether `program` came up on this Wayland desktop with its tap
    // listening, and its engines became the input sources, reading
    // `sources`: each within 30 s (longer on a slower build).
    static ::testing::AssertionResult startedWithEngines(RunningQuillmarker& program,
                                                         const std::string& sources);
    const std::filesystem::path& home() const { return home_.path(); }

private:
    static const std::filesystem::path& withComponents(const std::filesystem::path& components);

    TempDir home_;
    ScopedEnvironment homeVariable_{"HOME", home_.path().string()};
    ScopedEnvironment data_{"XDG_DATA_HOME", (home_.path() / "data").string()};
    ScopedEnvironment config_{"XDG_CONFIG_HOME", (home_.path() / "config").string()};
    ScopedEnvironment documents_{"XDG_DOCUMENTS_DIR", (home_.path() / "Documents").string()};
    ScopedEnvironment sessionType_{"XDG_SESSION_TYPE", "wayland"};
    ScopedEnvironment platform_{"QT_QPA_PLATFORM", std::nullopt};
    TempDir components_;
    // After the folders: the settings service the shell starts keeps them
    // under its XDG_CONFIG_HOME, where the program reads them.
    HeadlessGnomeShell shell_;
};

}  // namespace qm::test
