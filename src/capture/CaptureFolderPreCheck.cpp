/*
 * Checks, before a capture goes to a folder-based target, that the folder its setting names is
 * there. Only commands listed in the table are checked; any other command gets no notice. The
 * setting is read from user defaults, trimmed and tilde-expanded. A notice is built when it is
 * unset or is not a directory.
 */
#include "capture/CaptureFolderPreCheck.h"

#include <filesystem>
#include <system_error>

#include "base/Paths.h"
#include "base/Text.h"
#include "platform/storage/UserDefaults.h"
#include "targets/TargetsDefaultsKeys.h"

namespace qm {

namespace {

struct CheckedFolderSetting {
    std::string_view command;
    const char* defaultsKey;
    const char* label;
};

// Adding a row here adds a command to the check; `label` is spliced into both sentences below.
constexpr CheckedFolderSetting kCheckedFolderSettings[] = {
    {"obsidian", TargetsDefaultsKeys::obsidianVaultPath, "Obsidian vault"},
    {"logseq", TargetsDefaultsKeys::logseqGraphPath, "Logseq graph"},
};

}  // namespace

CaptureFolderPreCheck::CaptureFolderPreCheck(const UserDefaults& defaults) : defaults_(defaults) {}

std::string CaptureFolderPreCheck::expandTilde(std::string_view path)
{
    return paths::expandTilde(path);
}

std::optional<CaptureFailureNotice>
CaptureFolderPreCheck::missingPathFailure(std::string_view commandName) const
{
    const CheckedFolderSetting* setting = nullptr;
    // No break: were a command listed twice, its last row would win.
    for (const auto& candidate : kCheckedFolderSettings) {
        if (candidate.command == commandName) {
            setting = &candidate;
        }
    }
    if (setting == nullptr) {
        return std::nullopt;
    }

    const std::string configured = text::trimmed(defaults_.stringForKey(setting->defaultsKey).value_or(""));
    const std::string expanded = expandTilde(configured);
    // The error_code overload keeps an unreadable path from throwing; it is then reported like a
    // missing folder.
    std::error_code error;
    if (!configured.empty() && std::filesystem::is_directory(expanded, error)) {
        return std::nullopt;
    }

    const std::string label = setting->label;
    const std::string command(commandName);
    // For example, an unset setting for "obsidian" reads "No Obsidian vault folder is set. Choose
    // the folder in Settings, then type //obsidian again."
    const std::string detail =
        configured.empty() ? "No " + label + " folder is set. Choose the folder in Settings, then type //" +
                                 command + " again."
                           : label + " path does not exist or is not a folder: " + expanded +
                                 ". Choose it again in Settings.";
    // The guide is the folder setting's, whatever the sentence says.
    return CaptureFailureNotice::guided(command, detail, /*saved=*/false, "path");
}

}  // namespace qm
