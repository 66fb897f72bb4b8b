/*
 * Tells whether the fcitx5 module is connected and, when it is not, which setup steps the person
 * still has to take. missingSteps() combines the desktop with live checks: the connection
 * callbacks given at construction, a scan of /proc for an fcitx5 process, and a search for the
 * module's description file in the XDG data folders. setUpSteps builds the text from these facts
 * alone, so it can be called with any combination.
 */
#include "platform/linux/fcitx5/Fcitx5AddonTrust.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace qm {

namespace {

// Follows XDG base-directory order: XDG_DATA_HOME, else $HOME/.local/share (neither when both are
// unset). Then comes each colon-separated entry of XDG_DATA_DIRS, or /usr/local/share and
// /usr/share when it is unset or empty.
std::vector<std::filesystem::path> dataFolders()
{
    std::vector<std::filesystem::path> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    const char* user = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        folders.emplace_back(home);
    } else if (user != nullptr && *user != '\0') {
        folders.emplace_back(std::filesystem::path(user) / ".local/share");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view list = dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share";
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        folders.emplace_back(list.substr(0, colon));
        list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
    }
    return folders;
}

}  // namespace

std::string Fcitx5AddonTrust::missingSteps() const
{
    // Connected means nothing is missing; the file and process checks run only otherwise.
    if (connected_()) {
        return {};
    }
    return setUpSteps(desktop_, fcitx5Running(), addonInstalled(), otherVersion_());
}

// A module of another version replaces all other advice. Otherwise the install step is added only
// when the description file is absent, followed by either how to start fcitx5 on this desktop or
// how to restart it. For example, wlroots with fcitx5 running and nothing installed gives the
// install step, then the restart step.
std::string Fcitx5AddonTrust::setUpSteps(Desktop desktop, bool fcitx5Running, bool addonInstalled,
                                         bool otherVersion)
{
    std::string steps = "Quillmarker hears your typing through the fcitx5 input method, with its own module "
                        "loaded into it; your own input method and layouts keep working.";
    if (otherVersion) {
        return steps + " fcitx5 runs the module of another version of Quillmarker, which this one cannot "
                       "speak with: install this version's module (scripts/setup as root, or the per-user "
                       "copy the README describes) and restart fcitx5 (`fcitx5 -r -d`, or log out and in "
                       "again). Quillmarker notices by itself once the module is there.";
    }
    if (!addonInstalled) {
        steps += " Install the module: scripts/setup as root puts it where fcitx5 looks for everyone; for "
                 "yourself alone, copy quillmarker.conf to ~/.local/share/fcitx5/addon/ and add the folder "
                 "of libquillmarker-fcitx5.so to FCITX_ADDON_DIRS in your session's environment (with "
                 "fcitx5's own folder, /usr/lib/x86_64-linux-gnu/fcitx5).";
    }
    if (!fcitx5Running) {
        steps += desktop == Desktop::kdePlasma
                     ? " Open System Settings › Virtual Keyboard, choose Fcitx 5, and apply: KWin gives "
                       "the keyboard only to the input method it starts itself."
                     : " Add the line `exec fcitx5 -d` to your sway configuration (~/.config/sway/config) "
                       "and reload it.";
    } else {
        steps += addonInstalled ? " fcitx5 runs but has not loaded the module yet: restart it "
                                  "(`fcitx5 -r -d`, or log out and in again)."
                                : " Then restart fcitx5 (`fcitx5 -r -d`, or log out and in again).";
    }
    return steps + " Quillmarker notices by itself once the module is there.";
}

bool Fcitx5AddonTrust::fcitx5Running()
{
    std::error_code error;
    // Process folders in /proc are the all-digit names, and each one's comm file holds the command
    // name. A /proc that cannot be read gives false, and a process that ends mid-scan is skipped
    // because its comm cannot be read.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        if (std::getline(comm, command) && command == "fcitx5") {
            return true;
        }
    }
    return false;
}

bool Fcitx5AddonTrust::addonInstalled()
{
    for (const auto& folder : dataFolders()) {
        std::error_code error;
        // Errors while checking count as absent, and the first folder that has the file decides.
        if (std::filesystem::exists(folder / "fcitx5/addon/quillmarker.conf", error)) {
            return true;
        }
    }
    return false;
}

}  // namespace qm
