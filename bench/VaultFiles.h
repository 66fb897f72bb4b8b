/*
 * Lists a vault's Markdown notes in sorted path order and reads a note's bytes whole.
 */
#pragma once

// The notes of a generated vault, listed and read.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qm::bench {

inline std::vector<std::filesystem::path> noteFiles(const std::filesystem::path& vault)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(vault)) {
        if (entry.is_regular_file() && entry.path().extension() == ".md") {
            files.push_back(entry.path());
        }
    }
    // Directory iteration order is unspecified; sorting lets an index pick the same note on each
    // run over the same vault.
    std::sort(files.begin(), files.end());
    return files;
}

inline std::string readFile(const std::filesystem::path& file)
{
    // Binary mode keeps bytes as stored; an unopenable file yields an empty string.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace qm::bench
