#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace qm {

// The note files below one listed folder, as the knowledge index takes them:
// markdown, plain text and org files, by extension in any case. Hidden
// entries and symbolic links are skipped; a link to a folder could loop back
// above itself.
class NoteFolderWalk {
public:
    NoteFolderWalk() = delete;

    // The name a note found below `folder` is filed under: the folder's own
    // name, also when the entry ends in "/".
    static std::string sourceName(const std::string& folder);

    // Calls `visit` with each note file in the walk's order until it returns
    // false. A folder that cannot be read gives nothing.
    static void forEach(const std::string& folder,
                        const std::function<bool(const std::filesystem::path&)>& visit);
};

}  // namespace qm
