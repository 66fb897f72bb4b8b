/*
 * Turns a recursive directory iteration into the note files below one folder: hidden entries are
 * passed over with all below them, entries that are not regular files or are links are skipped,
 * and the rest are kept by extension. An error opening or advancing the iteration ends the walk
 * quietly with what was visited so far.
 */
#include "knowledge/NoteFolderWalk.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

namespace qm {

namespace {

namespace fs = std::filesystem;

bool hasNoteExtension(const fs::path& file)
{
    auto extension = file.extension().string();
    if (extension.empty()) {
        return false;
    }
    // extension() keeps its dot: "Draft.MD" gives ".MD", then "md", which is accepted.
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::string_view, 4> accepted = {"md", "txt", "markdown", "org"};
    return std::find(accepted.begin(), accepted.end(), extension) != accepted.end();
}

bool isHidden(const fs::path& entry)
{
    const auto name = entry.filename().string();
    return !name.empty() && name.front() == '.';
}

}  // namespace

std::string NoteFolderWalk::sourceName(const std::string& folder)
{
    auto source = fs::path(folder).filename();
    if (source.empty()) {
        // A trailing separator leaves an empty file name: "/notes/work/" falls back to its parent
        // path "/notes/work" and gives "work".
        source = fs::path(folder).parent_path().filename();
    }
    return source.string();
}

void NoteFolderWalk::forEach(const std::string& folder, const std::function<bool(const fs::path&)>& visit)
{
    std::error_code error;
    // The walk reports links as links and does not follow them.
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    if (error) {
        return;
    }
    for (auto it = std::move(walk); it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        const auto& entry = *it;
        if (isHidden(entry.path())) {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code statusError;
        // is_regular_file follows a link, so a link to a file is excluded only by is_symlink; an
        // entry whose status cannot be read counts as neither and is skipped.
        if (!entry.is_regular_file(statusError) || entry.is_symlink(statusError)) {
            continue;
        }
        if (hasNoteExtension(entry.path()) && !visit(entry.path())) {
            return;
        }
    }
}

}  // namespace qm
