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

// A KWin of the test's own on a virtual 1280×800 output, which starts fcitx5
// as its input method itself (KWin hands the input method only to the
// process it launched), with Quillmarker's module loaded from the build and a
// session bus of their own. The packaged kwin_wayland carries a file
// capability a container may refuse to run: a copy runs, under the same
// name (its built-in platform plugin checks it). While the object lives the
// test process's environment points at this desktop (runtime folder, Wayland
// display, session bus, XDG_CURRENT_DESKTOP=KDE). Keys go in through KWin's
// fake input (its permission check switched off) in KWin's US layout. fcitx5
// sees a Shift pressed there (Shift+H), but KWin 5.27 tells the field the
// Shift released again before fcitx5 hands the key back, which fcitx5 5.0
// does as a bare key code: the field types the unshifted character, with or
// without the module, so only unshifted keys are typed right. Starting takes
// a few seconds.
class HeadlessKWin {
public:
    struct Options {
        std::optional<std::filesystem::path> addonLibraries;
        std::optional<std::filesystem::path> addonData;
        std::filesystem::path typist;
        // fcitx5 with the module disabled, for comparison.
        bool withoutModule = false;
    };

    // The layout KWin types with.
    static constexpr const char* layout = "us";

    // Whether kwin_wayland and fcitx5 are installed (tests skip without).
    static bool installed();

    // Throws std::runtime_error when KWin or fcitx5 does not start.
    explicit HeadlessKWin(const Options& options);
    ~HeadlessKWin();
    HeadlessKWin(const HeadlessKWin&) = delete;
    HeadlessKWin& operator=(const HeadlessKWin&) = delete;

    // Each character as a key, `gap` apart; returns once KWin took them.
    void type(std::string_view utf8, std::chrono::milliseconds gap = std::chrono::milliseconds(5))
    {
        typist_->type(utf8, gap);
    }
    // A key by its keysym name ("space", "Return", "Escape").
    void tap(std::string_view keysymName) { typist_->tap(keysymName); }
    // Keys by their keysym names ("Super_L space"): all but the last held.
    void chord(std::string_view keysymNames) { typist_->chord(keysymNames); }
    // Writes what KWin shows on its screen to `path` (a PNG); false when it
    // cannot (the reason goes to standard error).
    bool screenshot(const std::filesystem::path& path) const;
    // Gives the keyboard to the window of process `pid`, as a person's click
    // on it would, through a KWin script; false when KWin did not run it.
    bool focus(pid_t pid);
    // KWin's log so far.
    std::string log() const;
    // The fcitx5 KWin started; 0 when there is none.
    pid_t fcitx5Pid() const;

private:
    TempDir folder_;
    std::optional<PrivateDBusDaemon> bus_;
    std::optional<Fcitx5SessionEnvironment> environment_;
    ChildProcess kwin_;
    std::unique_ptr<KeyTypist> typist_;
    int scripts_ = 0;
};

}  // namespace qm::test
