#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ScopedEnvironment.h"

namespace qm::test {

// The environment a headless Wayland desktop with fcitx5 (HeadlessKWin,
// HeadlessSway) gives the test process while it lives, so that the program,
// fcitx5 and the fixture windows started meanwhile join it: the runtime
// folder, display and session bus named, the session marked Wayland for
// `desktop`, the toolkits on Wayland with no input-method module forced on
// them, and fcitx5 looking for addons in the build's folders (the module's
// library beside fcitx5's own, its description ahead of the system's data).
class Fcitx5SessionEnvironment {
public:
    struct Session {
        std::filesystem::path runtime;
        std::string busAddress;
        std::string desktop;  // XDG_CURRENT_DESKTOP
        // The module's library folder and the data folder that holds
        // fcitx5/addon/quillmarker.conf; none: fcitx5 as installed.
        std::optional<std::filesystem::path> addonLibraries;
        std::optional<std::filesystem::path> addonData;
    };

    explicit Fcitx5SessionEnvironment(const Session& session);
    Fcitx5SessionEnvironment(const Fcitx5SessionEnvironment&) = delete;
    Fcitx5SessionEnvironment& operator=(const Fcitx5SessionEnvironment&) = delete;

    // Sets one more, for the object's life.
    void set(const char* name, const std::optional<std::string>& value);

    // Whether `program` is on the PATH, and fcitx5 with it.
    static bool installed(const char* program);

private:
    std::vector<std::unique_ptr<ScopedEnvironment>> variables_;
};

}  // namespace qm::test
