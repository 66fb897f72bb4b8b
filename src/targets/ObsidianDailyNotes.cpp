/*
 * Reads the vault's Obsidian daily-notes settings file and turns it into the folder, date pattern
 * and template path that a daily note is built from. load starts from the trimmed folder setting
 * passed in, and takes the file's "folder" only when that is blank. The file's "format" and
 * "template" are taken whenever they are present and non-empty. A missing, unreadable or
 * non-object settings file leaves the folder setting and the member defaults as they are.
 * convertDateFormat rewrites Obsidian's date tokens, and templateFile resolves the template
 * against the vault root.
 */
#include "targets/ObsidianDailyNotes.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/FileUtil.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "targets/NoteFile.h"

namespace qm {

namespace {

constexpr const char* kSettingsFile = ".obsidian/daily-notes.json";

std::string replacingAll(std::string text, std::string_view from, std::string_view to)
{
    // The next search starts just past the inserted text, so a replacement is never rescanned. For
    // example, "YYYY" with "YY" → "yy" becomes "yyYY" at 0, then "yyyy" at 2.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A key that json::stringAt finds no string for and a key holding "" both come back as nullopt, so
// callers treat them alike.
std::optional<std::string> nonEmptySetting(const nlohmann::json& settings, std::string_view key)
{
    auto value = json::stringAt(settings, key);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

ObsidianDailyNotes ObsidianDailyNotes::load(const std::string& vaultRoot, const std::string& folderSetting)
{
    ObsidianDailyNotes notes;
    notes.folder = text::trimmed(folderSetting);

    const std::string file = notefile::join(vaultRoot, kSettingsFile);
    std::error_code error;
    // Anything but a regular file (a pipe would block the read) counts as missing.
    const auto bytes =
        std::filesystem::is_regular_file(file, error) ? file::readAll(file, error) : std::nullopt;
    const auto settings = bytes ? json::parse(*bytes) : std::nullopt;
    if (!settings || !settings->is_object()) {
        return notes;
    }
    // The caller's folder setting wins. A folder in the file that is only spaces is ignored as
    // well.
    if (notes.folder.empty()) {
        if (const auto folder = nonEmptySetting(*settings, "folder");
            folder && !text::trimmed(*folder).empty()) {
            notes.folder = text::trimmed(*folder);
            Log::log(fmt::format("📝 ObsidianTarget: Auto-detected daily notes folder '{}' from config",
                                 notes.folder));
        }
    }
    if (const auto format = nonEmptySetting(*settings, "format")) {
        // For example, "YYYY-MM-DD" becomes "yyyy-MM-dd", and "dddd, D MMM" becomes "EEEE, d MMM".
        notes.format = convertDateFormat(*format);
        Log::log(fmt::format("📝 ObsidianTarget: Auto-detected custom date format '{}'", notes.format));
    }
    if (const auto templateSetting = nonEmptySetting(*settings, "template")) {
        notes.templateSetting = templateSetting;
        Log::log(fmt::format("📝 ObsidianTarget: Auto-detected template path '{}'", *templateSetting));
    }
    return notes;
}

std::optional<std::string> ObsidianDailyNotes::templateFile(const std::string& vaultRoot) const
{
    // Without a "template" entry there is no template file, and the note gets a heading instead.
    if (!templateSetting) {
        return std::nullopt;
    }
    // ".md" is added unless present, so "Templates/Daily" and "Templates/Daily.md" both give
    // root/Templates/Daily.md. Whether that file exists is not checked here.
    return notefile::join(vaultRoot,
                          templateSetting->ends_with(".md") ? *templateSetting : *templateSetting + ".md");
}

std::string ObsidianDailyNotes::convertDateFormat(std::string_view obsidianFormat)
{
    // In this order: each step works on the result of the one before.
    std::string pattern = replacingAll(std::string(obsidianFormat), "YYYY", "yyyy");
    pattern = replacingAll(std::move(pattern), "YY", "yy");
    pattern = replacingAll(std::move(pattern), "DD", "dd");
    // Because "DD" was lowered first, a "DDDD" has become "dddd" by now and ends as "EEEE" in the
    // next step.
    pattern = replacingAll(std::move(pattern), "D", "d");
    pattern = replacingAll(std::move(pattern), "dddd", "EEEE");
    return replacingAll(std::move(pattern), "ddd", "E");
}

}  // namespace qm
