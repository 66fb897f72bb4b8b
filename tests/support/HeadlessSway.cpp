/*
 * Starts a headless sway, running it as "nobody" when the test runs as root, and waits for its
 * Wayland socket; then it starts a private bus, the fcitx5 environment, fcitx5 itself and the
 * typist, in that order. Each step needs the previous one: fcitx5 needs the socket and the bus,
 * and the typist needs fcitx5. message finds sway's IPC socket in the runtime folder for each
 * call, and tree and focus are built on it. The destructor stops the processes in reverse and then
 * deletes the runtime folder, which in the root case lies outside the test's own folder.
 */
#include "support/HeadlessSway.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "support/Nobody.h"
#include "support/ShellCommand.h"

namespace qm::test {

namespace {

using namespace std::chrono_literals;

}  // namespace

bool HeadlessSway::installed()
{
    // setpriv is only used under root, but it is required in every case.
    return Fcitx5SessionEnvironment::installed("sway") && Fcitx5SessionEnvironment::installed("setpriv");
}

HeadlessSway::HeadlessSway(const Options& options) : options_(options)
{
    const bool root = ::geteuid() == 0;
    // An empty path means no folder owned by nobody could be made.
    runtime_ = root ? makeFolderOwnedByNobody("qm-sway-runtime") : folder_ / "runtime";
    if (runtime_.empty()) {
        throw std::runtime_error("no runtime folder for sway");
    }
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    // In the runtime folder: the test's own folders are not for "nobody" to read.
    const auto config = runtime_ / "sway.conf";
    // The configuration is made readable by all, so sway can read it after dropping to nobody.
    std::ofstream(config) << "output HEADLESS-1 resolution 1280x800\n";
    ::chmod(config.c_str(), 0644);
    std::vector<std::string> argv;
    if (root) {
        // setpriv switches both user and group ids to nobody's and drops every supplementary group
        // before sway starts.
        argv = {"setpriv",       "--reuid", std::to_string(kNobody), "--regid", std::to_string(kNobody),
                "--clear-groups"};
    }
    // env -i clears the test's environment, so sway inherits none of its Wayland, bus or XDG
    // variables. The WLR_ variables select the headless backend, no input devices and the pixman
    // software renderer.
    const std::vector<std::string> sway = {"env",
                                           "-i",
                                           "PATH=/usr/bin:/bin",
                                           "HOME=/tmp",
                                           "XDG_RUNTIME_DIR=" + runtime_.string(),
                                           "WLR_BACKENDS=headless",
                                           "WLR_LIBINPUT_NO_DEVICES=1",
                                           "WLR_RENDERER=pixman",
                                           "sh",
                                           "-c",
                                           "exec sway -c \"$0\" 2>\"$1\"",
                                           config.string(),
                                           (runtime_ / "sway.log").string()};
    // As root, argv is the setpriv prefix followed by this env command; otherwise it is the env
    // command alone.
    argv.insert(argv.end(), sway.begin(), sway.end());
    sway_ = ChildProcess(argv);
    // sway names its first socket wayland-1 inside the XDG_RUNTIME_DIR it was given; the wait
    // polls for 15 s and gives up early if sway exits.
    const auto socket = runtime_ / "wayland-1";
    for (const auto until = std::chrono::steady_clock::now() + 15s; !std::filesystem::exists(socket);) {
        if (std::chrono::steady_clock::now() >= until || !sway_.running()) {
            throw std::runtime_error("sway did not start: " + log());
        }
        std::this_thread::sleep_for(20ms);
    }
    bus_.emplace();
    environment_.emplace(Fcitx5SessionEnvironment::Session{
        .runtime = runtime_,
        .busAddress = bus_->address(),
        .desktop = "sway",
        .addonLibraries = options_.addonLibraries,
        .addonData = options_.addonData,
    });
    environment_->set("WAYLAND_DISPLAY", "wayland-1");
    // withoutModule keeps the module out from the first start.
    startFcitx5(!options_.withoutModule);

    typist_ = std::make_unique<KeyTypist>(options_.typist);
}

HeadlessSway::~HeadlessSway()
{
    typist_.reset();
    fcitx5_.stop();
    sway_.stop();
    environment_.reset();
    std::error_code ignored;
    // The runtime folder is removed last, after sway and fcitx5 are stopped; any error in removing
    // it is ignored.
    std::filesystem::remove_all(runtime_, ignored);
}

void HeadlessSway::startFcitx5(bool withModule)
{
    std::vector<std::string> argv = {"fcitx5"};
    if (!withModule) {
        argv.emplace_back("--disable=quillmarker");
    }
    fcitx5_ = ChildProcess(argv);
    // It owns its name on the session bus once its addons are loaded.
    const std::string ready =
        test::command("gdbus wait --session --timeout 15 org.fcitx.Fcitx5 >/dev/null 2>&1 && echo ready");
    if (ready != "ready") {
        throw std::runtime_error("fcitx5 did not start");
    }
}

void HeadlessSway::restartFcitx5(bool withModule)
{
    // SIGKILL gives fcitx5 no chance to clean up, which is the case restart tests exercise.
    fcitx5_.kill();
    startFcitx5(withModule);
}

bool HeadlessSway::screenshot(const std::filesystem::path& path) const
{
    // grim reaches sway through WAYLAND_DISPLAY, which the environment set; the path is
    // single-quoted for the shell.
    return test::command("grim '" + path.string() + "' >/dev/null 2>&1 && echo done") == "done";
}

std::string HeadlessSway::message(const std::string& arguments) const
{
    // swaymsg finds sway through SWAYSOCK, which only sway's own children have.
    std::error_code error;
    // The first socket whose name matches is used; when there is none, or the folder cannot be
    // read, the answer is empty.
    for (const auto& entry : std::filesystem::directory_iterator(runtime_, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("sway-ipc.") && name.ends_with(".sock")) {
            // -r prints sway's raw JSON reply.
            return test::command("swaymsg -s '" + entry.path().string() + "' -r " + arguments +
                                 " 2>/dev/null");
        }
    }
    return {};
}

std::string HeadlessSway::tree() const
{
    return message("-t get_tree");
}

bool HeadlessSway::focus(pid_t pid) const
{
    // For pid 42 this sends '[pid=42] focus'. The focus counts only when the reply contains the
    // text "success": true, so an empty reply gives false.
    return message("'[pid=" + std::to_string(pid) + "] focus'").find("\"success\": true") !=
           std::string::npos;
}

std::string HeadlessSway::log() const
{
    // Read from the runtime folder, where the constructor's shell redirected sway's standard
    // error.
    std::ifstream file(runtime_ / "sway.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace qm::test
