/*
 * Sets up a private KWin desktop: a runtime folder, a copy of kwin_wayland, a private session bus
 * with the fcitx5 environment on it, and a wrapper script that KWin launches as its input method.
 * The constructor waits first for KWin's Wayland socket, then for fcitx5's name on the bus, and
 * only then starts the typist; the destructor takes these down in the reverse order. focus drives
 * KWin through a script loaded over the bus, fcitx5Pid finds the input method among KWin's
 * children in /proc, and log reads the standard error KWin writes into the folder.
 */
#include "support/HeadlessKWin.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "support/KWinScreenshot.h"
#include "support/ShellCommand.h"

namespace qm::test {

namespace {

using namespace std::chrono_literals;

}  // namespace

bool HeadlessKWin::installed()
{
    return std::filesystem::exists("/usr/bin/kwin_wayland") && Fcitx5SessionEnvironment::installed("fcitx5");
}

HeadlessKWin::HeadlessKWin(const Options& options)
{
    const auto runtime = folder_ / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const auto kwin = folder_ / "bin/kwin_wayland";
    std::filesystem::create_directories(kwin.parent_path());
    std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin);
    // The bus must exist before the environment, which takes its address.
    bus_.emplace();
    environment_.emplace(Fcitx5SessionEnvironment::Session{
        .runtime = runtime,
        .busAddress = bus_->address(),
        .desktop = "KDE",
        .addonLibraries = options.addonLibraries,
        .addonData = options.addonData,
    });
    environment_->set("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1");
    environment_->set("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1");
    // KWin starts the input method by its path, without arguments. With
    // QM_TEST_TRACE_DIR set, fcitx5 keeps the module's trace of each key and
    // its own Wayland protocol log there.
    const auto inputMethod = folder_ / "bin/fcitx5";
    const bool traced = std::getenv("QM_TEST_TRACE_DIR") != nullptr;
    // With tracing on and the module disabled, the script's second line reads:
    // WAYLAND_DEBUG=client exec /usr/bin/fcitx5 --disable=quillmarker
    // --verbose=quillmarker=5,waylandim=5 "$@" 2>>"$QM_TEST_TRACE_DIR/fcitx5.log". The exec keeps
    // the shell's process id, so fcitx5 is KWin's direct child, which fcitx5Pid relies on.
    std::ofstream(inputMethod) << "#!/bin/sh\n"
                               << (traced ? "WAYLAND_DEBUG=client " : "") << "exec /usr/bin/fcitx5"
                               << (options.withoutModule ? " --disable=quillmarker" : "")
                               << (traced ? " --verbose=quillmarker=5,waylandim=5" : "") << " \"$@\""
                               << (traced ? " 2>>\"$QM_TEST_TRACE_DIR/fcitx5.log\"" : "") << "\n";
    ::chmod(inputMethod.c_str(), 0755);
    // The three paths reach sh -c as $0, $1 and $2, so they are never spliced into the command
    // text; KWin's standard error goes to kwin.log, which log() reads.
    kwin_ = ChildProcess({"sh", "-c",
                          "exec \"$0\" --virtual --width 1280 --height 800 --no-lockscreen "
                          "--no-global-shortcuts --socket wayland-qm --inputmethod \"$2\" 2>\"$1\"",
                          kwin.string(), (folder_ / "kwin.log").string(), inputMethod.string()});
    const auto socket = runtime / "wayland-qm";
    // Polls every 20 ms for up to 30 s, and gives up early once KWin has exited.
    for (const auto until = std::chrono::steady_clock::now() + 30s; !std::filesystem::exists(socket);) {
        if (std::chrono::steady_clock::now() >= until || !kwin_.running()) {
            throw std::runtime_error("KWin did not start: " + log());
        }
        std::this_thread::sleep_for(20ms);
    }
    // Set only once the socket exists, so every client started afterwards finds a running
    // compositor.
    environment_->set("WAYLAND_DISPLAY", "wayland-qm");
    // gdbus wait returns success only once a process owns org.fcitx.Fcitx5 on the private session
    // bus, so "ready" is printed only in that case.
    if (test::command("gdbus wait --session --timeout 30 org.fcitx.Fcitx5 >/dev/null 2>&1 && echo ready") !=
        "ready") {
        throw std::runtime_error("KWin did not start fcitx5: " + log());
    }

    // The typist starts last, so its keys reach a KWin whose input method is already up; it is
    // told the layout KWin types with.
    typist_ = std::make_unique<KeyTypist>(options.typist, std::vector<std::string>{layout});
}

HeadlessKWin::~HeadlessKWin()
{
    // The typist goes while KWin still runs, and the environment is restored only after KWin has
    // been stopped.
    typist_.reset();
    kwin_.stop();
    environment_.reset();
}

pid_t HeadlessKWin::fcitx5Pid() const
{
    std::error_code error;
    // Each /proc/<pid>/stat starts with the pid, the command in brackets, the state and the
    // parent's pid. Entries that are not processes fail to parse or do not match; an unreadable
    // /proc ends the loop and gives 0.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid;
        std::string command;
        std::string state;
        long parent = 0;
        if (stat >> pid >> command >> state >> parent && command == "(fcitx5)" && parent == kwin_.pid()) {
            return static_cast<pid_t>(std::stol(pid));
        }
    }
    return 0;
}

bool HeadlessKWin::screenshot(const std::filesystem::path& path) const
{
    try {
        KWinScreenshot::take(path);
        return true;
    } catch (const std::runtime_error& error) {
        // The failure is reported on standard error instead of being thrown, so a test can carry
        // on without the picture.
        std::cerr << error.what() << "\n";
        return false;
    }
}

bool HeadlessKWin::focus(pid_t pid)
{
    // The counter gives each call a file and a script name of its own.
    const std::string name = "qm-focus-" + std::to_string(++scripts_);
    const auto script = folder_ / (name + ".js");
    // Every window of that process is made active in turn, so with several windows the last one in
    // KWin's list keeps the focus.
    std::ofstream(script) << "for (const window of workspace.clientList()) {\n"
                          << "    if (window.pid == " << pid << ") {\n"
                          << "        workspace.activeClient = window;\n"
                          << "    }\n"
                          << "}\n";
    const std::string call = "gdbus call --session --dest org.kde.KWin ";
    const std::string loaded = test::command(call +
                                             "--object-path /Scripting --method "
                                             "org.kde.kwin.Scripting.loadScript '" +
                                             script.string() + "' '" + name + "' 2>/dev/null");
    // "(7,)": the script's number; -1 when KWin refused it. start() runs the
    // scripts loaded that have not run yet, each once: KWin reads the file
    // after the call returns, so it stays loaded.
    return loaded.size() > 1 && std::atoi(loaded.c_str() + 1) >= 0 &&
           test::command(call + "--object-path /Scripting --method org.kde.kwin.Scripting.start "
                                ">/dev/null 2>&1 && echo ran") == "ran";
}

std::string HeadlessKWin::log() const
{
    // A missing log file gives an empty string.
    std::ifstream file(folder_ / "kwin.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace qm::test
