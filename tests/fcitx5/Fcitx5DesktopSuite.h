#pragma once

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/FakeLocalModel.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace qm::test {

// What a suite of the fcitx5 desktops shares: the person's folders (notes
// the suggestions find, the program's defaults, the local model as the AI
// provider) and one `Desktop` with the program's module in fcitx5, started
// once for all its tests. The test process's environment points at both
// while the suite runs.
template <typename Desktop> class Fcitx5DesktopSuite {
public:
    // Files by their path under a folder, and their text.
    using Files = std::vector<std::pair<std::string, std::string>>;

    static bool built() { return !std::string(QM_WAYLAND_KEY_TYPIST).empty(); }

    // `notes` go into the Knowledge folder, `config` under XDG_CONFIG_HOME.
    // A desktop that does not start leaves the reason for skipReason().
    static void start(const Files& notes, const Files& config = {})
    {
        if (!built() || !Desktop::installed()) {
            return;
        }
        home = std::make_unique<TempDir>();
        std::filesystem::create_directories(*home / "config/com.quillmarker.app");
        std::filesystem::create_directories(*home / "Knowledge");
        for (const auto& [name, text] : notes) {
            std::ofstream(*home / "Knowledge" / name) << text;
        }
        for (const auto& [name, text] : config) {
            std::filesystem::create_directories((*home / "config" / name).parent_path());
            std::ofstream(*home / "config" / name) << text;
        }
        std::ofstream(*home / "config/com.quillmarker.app/defaults.json")
            << R"({"hasCompletedOnboarding": true, "hasSelectedShortcut": true, "knowledgeFolders": [")"
            << (*home / "Knowledge").string() << R"("], )" << FakeLocalModel::kDefaults << "}";
        for (const auto& [name, folder] : {std::pair{"HOME", ""},
                                           {"XDG_DATA_HOME", "data"},
                                           {"XDG_CONFIG_HOME", "config"},
                                           {"XDG_DOCUMENTS_DIR", "Documents"}}) {
            environment.push_back(
                std::make_unique<ScopedEnvironment>(name, (*home / folder).lexically_normal().string()));
        }
        try {
            desktop = std::make_unique<Desktop>(typename Desktop::Options{
                .addonLibraries = QM_FCITX5_ADDON_LIBRARIES,
                .addonData = QM_FCITX5_ADDON_DATA,
                .typist = QM_WAYLAND_KEY_TYPIST,
            });
        } catch (const std::exception& error) {
            whyNot = error.what();
        }
    }

    static void stop()
    {
        desktop.reset();
        environment.clear();
        home.reset();
    }

    // Why the suite's tests skip here (the desktop called `name`); empty when they run.
    static std::string skipReason(const std::string& name)
    {
        if (!built()) {
            return "built without fcitx5 (libfcitx5core-dev)";
        }
        if (!Desktop::installed()) {
            return "needs " + name + " and fcitx5";
        }
        if (!desktop) {
            return name + " did not start here: " + whyNot;
        }
        return {};
    }

    static inline std::unique_ptr<TempDir> home;
    static inline std::vector<std::unique_ptr<ScopedEnvironment>> environment;
    static inline std::unique_ptr<Desktop> desktop;
    static inline std::string whyNot;
};

}  // namespace qm::test
