/*
 * Prepares a headless GNOME Shell for the program. The ibus components are copied into a folder,
 * with the program's own component run as /bin/true. The program's defaults are written as
 * onboarded, the input sources are set through gsettings, and an agreement file is written.
 * startedWithEngines() then checks that the program reached Wayland with its tap running and that
 * the sources read back as given.
 */
#include "support/GnomeProgramDesktop.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "support/ShellCommand.h"
#include "support/SlowerBuild.h"

namespace qm::test {

GnomeProgramDesktop::GnomeProgramDesktop(const std::string& sources, HeadlessGnomeShell::Options options,
                                         const std::string& defaults)
    : shell_(withComponents(components_.path()), options)
{
    std::filesystem::create_directories(home() / "config/com.quillmarker.app");
    // Example: defaults "aiProvider": "ollama", "aiModel": "llama3.2" writes
    // {"hasCompletedOnboarding": true, "hasSelectedShortcut": true, "aiProvider": "ollama",
    // "aiModel": "llama3.2"}; empty defaults leave the two flags alone.
    std::ofstream(home() / "config/com.quillmarker.app/defaults.json")
        << R"({"hasCompletedOnboarding": true, "hasSelectedShortcut": true)"
        << (defaults.empty() ? "" : ", " + defaults) << "}";
    command("gsettings set org.gnome.desktop.input-sources sources \"" + sources + "\"");
    std::filesystem::create_directories(home() / "data/com.quillmarker.app");
    std::ofstream(home() / "data/com.quillmarker.app/input-sources-agreed") << "agreed\n";
}

::testing::AssertionResult GnomeProgramDesktop::startedWithEngines(RunningQuillmarker& program,
                                                                   const std::string& sources)
{
    using namespace std::chrono_literals;
    const auto onWayland = [](const ProgramStateProbe::State& state) {
        return state.at("desktop") == "wayland" && programState::tapRuns(state);
    };
    if (!program.waitUntil(onWayland, 30s)) {
        return ::testing::AssertionFailure() << program.describe();
    }
    std::string current;
    // Polls gsettings until it prints sources or 30 s scaled by kSlowerBuild pass, draining the
    // program for 50 ms each round. sources must be in the form gsettings get prints for the two
    // to match.
    for (const auto until = std::chrono::steady_clock::now() + 30s * kSlowerBuild;
         current != sources && std::chrono::steady_clock::now() < until;) {
        current = command("gsettings get org.gnome.desktop.input-sources sources");
        program.drain(50ms);
    }
    if (current != sources) {
        return ::testing::AssertionFailure() << "the input sources are " << current << "\n"
                                             << program.describe();
    }
    return ::testing::AssertionSuccess();
}

const std::filesystem::path& GnomeProgramDesktop::withComponents(const std::filesystem::path& components)
{
    for (const auto& installed : std::filesystem::directory_iterator("/usr/share/ibus/component")) {
        // Every installed component except an installed quillmarker.xml is copied, so the shipped
        // one written below is the only one of that name.
        if (installed.path().filename() != "quillmarker.xml") {
            std::filesystem::copy(installed.path(), components / installed.path().filename());
        }
    }
    std::ifstream shipped(QM_IBUS_COMPONENT);
    std::stringstream xml;
    xml << shipped.rdbuf();
    std::string component = xml.str();
    // The shipped file must hold the @EXEC@ placeholder; its 6 characters become /bin/true.
    component.replace(component.find("@EXEC@"), 6, "/bin/true");
    std::ofstream(components / "quillmarker.xml") << component;
    return components;
}

}  // namespace qm::test
