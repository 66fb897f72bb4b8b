/*
 * Sets, for the object's life, each variable that joins the test process to a headless Wayland
 * session with fcitx5, keeping each one in its own ScopedEnvironment. It also tells whether a
 * program and fcitx5 are on the PATH.
 */
#include "support/Fcitx5SessionEnvironment.h"

#include <cstdlib>

#include "support/ShellCommand.h"

namespace qm::test {

namespace {

bool onPath(const std::string& program)
{
    // The shell prints yes only when command -v finds the program, so any other output, empty
    // included, means it is absent.
    return test::command("command -v " + program + " >/dev/null && echo yes") == "yes";
}

// Where fcitx5 keeps its own addons' libraries: FCITX_ADDON_DIRS replaces it.
std::string fcitx5AddonLibraries()
{
    const std::string libdir = test::command("pkg-config --variable=libdir Fcitx5Core 2>/dev/null");
    // When pkg-config prints nothing, the fixed x86_64 folder is used instead.
    return (libdir.empty() ? std::string("/usr/lib/x86_64-linux-gnu") : libdir) + "/fcitx5";
}

}  // namespace

Fcitx5SessionEnvironment::Fcitx5SessionEnvironment(const Session& session)
{
    set("XDG_RUNTIME_DIR", session.runtime.string());
    set("DBUS_SESSION_BUS_ADDRESS", session.busAddress);
    set("XDG_SESSION_TYPE", "wayland");
    set("XDG_CURRENT_DESKTOP", session.desktop);
    set("DISPLAY", std::nullopt);
    set("GDK_BACKEND", "wayland");
    set("QT_QPA_PLATFORM", "wayland");
    set("GTK_IM_MODULE", std::nullopt);
    set("QT_IM_MODULE", std::nullopt);
    // Both folders are needed; with either one missing, neither variable is set.
    if (session.addonLibraries && session.addonData) {
        set("FCITX_ADDON_DIRS", session.addonLibraries->string() + ":" + fcitx5AddonLibraries());
        // An unset XDG_DATA_DIRS counts as /usr/share.
        const char* dirs = std::getenv("XDG_DATA_DIRS");
        set("XDG_DATA_DIRS", session.addonData->string() + ":" + (dirs != nullptr ? dirs : "/usr/share"));
    }
}

void Fcitx5SessionEnvironment::set(const char* name, const std::optional<std::string>& value)
{
    variables_.push_back(std::make_unique<ScopedEnvironment>(name, value));
}

bool Fcitx5SessionEnvironment::installed(const char* program)
{
    return onPath(program) && onPath("fcitx5");
}

}  // namespace qm::test
