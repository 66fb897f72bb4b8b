#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/ChildProcess.h"
#include "support/Fcitx5SessionEnvironment.h"
#include "support/KeyTypist.h"
#include "support/PrivateDBusDaemon.h"
#include "support/TempDir.h"

namespace qm::test {

// A sway of the test's own on a headless 1280×800 output, with fcitx5 as its
// input method (Quillmarker's module loaded from the build) and a session
// bus of their own. sway refuses root: run as root, it runs as "nobody" in a
// runtime folder nobody owns. While the object lives the test process's
// environment points at this desktop (runtime folder, Wayland display,
// session bus, XDG_CURRENT_DESKTOP=sway), so the program and the fixture
// windows started meanwhile join it. Keys go in through one virtual keyboard
// for the whole run (sway 1.7 may crash when one comes or goes while fcitx5
// holds the keyboard), in the US layout (with é, 😀 and 🎉 on keys of their
// own). Starting takes a second or two.
class HeadlessSway {
public:
    struct Options {
        // The module's library folder and the data folder that holds
        // fcitx5/addon/quillmarker.conf; none: fcitx5 without the module.
        std::optional<std::filesystem::path> addonLibraries;
        std::optional<std::filesystem::path> addonData;
        // The typist (tests/support/fixtures/WaylandKeyTypist.c).
        std::filesystem::path typist;
        // fcitx5 with the module disabled, for comparison.
        bool withoutModule = false;
    };

    // Whether sway and fcitx5 are installed (tests skip without).
    static bool installed();

    // Throws std::runtime_error, with sway's log, when it does not start.
    explicit HeadlessSway(const Options& options);
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // Each character as a key, `gap` apart; returns once sway took them.
    void type(std::string_view utf8, std::chrono::milliseconds gap = std::chrono::milliseconds(5))
    {
        typist_->type(utf8, gap);
    }
    // A key by its keysym name ("space", "Return", "Escape").
    void tap(std::string_view keysymName) { typist_->tap(keysymName); }
    // Keys by their keysym names ("Super_L space"): all but the last held.
    void chord(std::string_view keysymNames) { typist_->chord(keysymNames); }

    // fcitx5 stopped at once (SIGKILL) and started again, with or without
    // the program's module.
    void restartFcitx5(bool withModule = true);
    pid_t fcitx5Pid() const { return fcitx5_.pid(); }
    // The whole output as a PNG at `path` (grim); false when grim failed.
    bool screenshot(const std::filesystem::path& path) const;
    // sway's tree of outputs, workspaces and windows (swaymsg -t get_tree),
    // as JSON text; empty when sway did not answer.
    std::string tree() const;
    // Gives the keyboard to the window of process `pid`, as a person's click
    // on it would; false when sway knows no such window.
    bool focus(pid_t pid) const;
    // sway's log so far.
    std::string log() const;

private:
    void startFcitx5(bool withModule);
    // swaymsg's answer, as JSON, to `arguments`.
    std::string message(const std::string& arguments) const;

    Options options_;
    TempDir folder_;
    std::filesystem::path runtime_;
    ChildProcess sway_;
    std::optional<PrivateDBusDaemon> bus_;
    std::optional<Fcitx5SessionEnvironment> environment_;
    ChildProcess fcitx5_;
    std::unique_ptr<KeyTypist> typist_;
};

}  // namespace qm::test
