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

bool onPath(const char* program)
{
    return test::command(std::string("command -v ") + program + " >/dev/null && echo yes") == "yes";
}

}  // namespace

bool HeadlessSway::installed()
{
    return onPath("sway") && onPath("fcitx5") && onPath("setpriv");
}

HeadlessSway::HeadlessSway(const Options& options) : options_(options)
{
    const bool root = ::geteuid() == 0;
    runtime_ = root ? makeFolderOwnedByNobody("qm-sway-runtime") : folder_ / "runtime";
    if (runtime_.empty()) {
        throw std::runtime_error("no runtime folder for sway");
    }
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    // In the runtime folder: the test's own folders are not for "nobody" to read.
    const auto config = runtime_ / "sway.conf";
    std::ofstream(config) << "output HEADLESS-1 resolution 1280x800\n";
    ::chmod(config.c_str(), 0644);
    std::vector<std::string> argv;
    if (root) {
        argv = {"setpriv",       "--reuid", std::to_string(kNobody), "--regid", std::to_string(kNobody),
                "--clear-groups"};
    }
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
    argv.insert(argv.end(), sway.begin(), sway.end());
    sway_ = ChildProcess(argv);
    const auto socket = runtime_ / "wayland-1";
    for (const auto until = std::chrono::steady_clock::now() + 15s; !std::filesystem::exists(socket);) {
        if (std::chrono::steady_clock::now() >= until || !sway_.running()) {
            throw std::runtime_error("sway did not start: " + log());
        }
        std::this_thread::sleep_for(20ms);
    }
    bus_.emplace();
    const auto set = [this](const char* name, const std::optional<std::string>& value) {
        environment_.push_back(std::make_unique<ScopedEnvironment>(name, value));
    };
    set("XDG_RUNTIME_DIR", runtime_.string());
    set("WAYLAND_DISPLAY", "wayland-1");
    set("XDG_SESSION_TYPE", "wayland");
    set("XDG_CURRENT_DESKTOP", "sway");
    set("DBUS_SESSION_BUS_ADDRESS", bus_->address());
    set("DISPLAY", std::nullopt);
    set("GDK_BACKEND", "wayland");
    set("QT_QPA_PLATFORM", "wayland");
    set("GTK_IM_MODULE", std::nullopt);
    set("QT_IM_MODULE", std::nullopt);
    if (options_.addonLibraries && options_.addonData) {
        set("FCITX_ADDON_DIRS", options_.addonLibraries->string() + ":/usr/lib/x86_64-linux-gnu/fcitx5");
        const char* dirs = std::getenv("XDG_DATA_DIRS");
        set("XDG_DATA_DIRS", options_.addonData->string() + ":" + (dirs != nullptr ? dirs : "/usr/share"));
    }
    startFcitx5(!options_.withoutModule);

    typist_ = std::make_unique<KeyTypist>(options_.typist);
}

HeadlessSway::~HeadlessSway()
{
    typist_.reset();
    fcitx5_.stop();
    sway_.stop();
    environment_.clear();
    std::error_code ignored;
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
    fcitx5_.kill();
    startFcitx5(withModule);
}

std::string HeadlessSway::log() const
{
    std::ifstream file(runtime_ / "sway.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace qm::test
