#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "support/ChildProcess.h"
#include "support/PrivateDBusDaemon.h"
#include "support/TempDir.h"

typedef struct _GDBusConnection GDBusConnection;
struct _XDisplay;

namespace qm::test {

// A GNOME Shell of the test's own on a virtual 1280×800 monitor, Wayland only,
// with a session bus of its own (dbus-run-session) and a private system bus
// (it needs one for logind). The shell starts the input method daemon itself,
// which reads its components from `componentFolder` alone. While the object
// lives the test process's environment points at this desktop (its runtime
// folder, Wayland display, session bus and input method daemon), so fixture
// windows and the engine under test started meanwhile join it. Keys go in
// through the compositor's remote desktop (one session for the whole test:
// ending it takes the focus from the window), as typed on its keyboard with
// the current layout, and not repeated however long they are held. Starting
// takes a few seconds.
class HeadlessGnomeShell {
public:
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;  // RGBA

        friend bool operator==(const Image&, const Image&) = default;
    };

    // Whether gnome-shell is installed (tests skip without it).
    static bool installed();

    struct Options {
        // Also its XWayland server for X clients; DISPLAY and XAUTHORITY then
        // point at it while the object lives.
        bool xwayland = false;
    };

    // Throws std::runtime_error, with the shell's log, when it does not start.
    explicit HeadlessGnomeShell(const std::filesystem::path& componentFolder);
    HeadlessGnomeShell(const std::filesystem::path& componentFolder, Options options);
    ~HeadlessGnomeShell();
    HeadlessGnomeShell(const HeadlessGnomeShell&) = delete;
    HeadlessGnomeShell& operator=(const HeadlessGnomeShell&) = delete;

    // The desktop's input sources, IBus engines by name, in order.
    void setInputSources(const std::vector<std::string>& engines);
    // The engine the input method daemon gives the keys to now, by name (the
    // input source the shell made current there last); "" while it has none.
    std::string currentEngine() const;

    // Starts the input method daemon again in place of the one running, as
    // the shell does when its X server starts for an X client, with the same
    // environment; returns once the new one has written its address and the
    // shell has made `inputSource` (the engine that was the input source) the
    // input source there. Its clients must find it by that address (the
    // environment's IBUS_ADDRESS, if set, then names it). The shell's input
    // method tells the new daemon of a focus only when the focus next moves:
    // a window that took it before then stays unknown there until it moves.
    void replaceInputMethodDaemon(const std::string& inputSource);

    // A key by its keysym; the compositor finds it in the current layout and
    // presses Shift with it where the layout needs it.
    void pressKeysym(std::uint32_t keysym, bool down);
    void tapKeysym(std::uint32_t keysym);
    // Each character as a key (Return for a line feed).
    void type(std::u32string_view text);

    // A screenshot of part of the screen, also written to `png`.
    Image screenshot(int x, int y, int width, int height, const std::filesystem::path& png);

    // The shell's standard error so far.
    std::string log() const;

private:
    void setting(const std::string& schema, const std::string& key, const std::string& value);
    void launch(int attempt, std::chrono::milliseconds startTimeout);
    void useXWayland(const std::filesystem::path& runtime);
    void stopShell();
    void shutDown();
    void restoreEnvironment();
    bool overviewActive();
    void waitUntil(const std::string& what, std::chrono::milliseconds timeout,
                   const std::function<bool()>& state);

    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved_;
    Options options_;
    TempDir folder_;
    std::optional<PrivateDBusDaemon> systemBus_;
    ChildProcess session_;
    pid_t shellPid_ = 0;
    pid_t ibusPid_ = 0;
    GDBusConnection* bus_ = nullptr;
    std::string remoteSession_;
    _XDisplay* x11_ = nullptr;
};

}  // namespace qm::test
