/*
 * Captures a line into today's Obsidian daily note. send finds the vault root through vaultSetting
 * and ObsidianVaultPath::resolve, then loads the daily-notes settings. It creates the notes folder
 * and any sub-folders the date pattern implies, and creates the note from the template or a
 * heading if it is missing. Only then does it append the line with a time stamp. The note is
 * created even for blank text; only the append and the announcement are skipped.
 */
#include "targets/ObsidianTarget.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/Calendar.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/PlatformError.h"
#include "base/Text.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/UserDefaults.h"
#include "records/CaptureAnnouncer.h"
#include "targets/NoteFile.h"
#include "targets/ObsidianDailyNotes.h"
#include "targets/ObsidianVaultPath.h"

namespace qm {

namespace {

constexpr const char* kVaultPathKey = "obsidianVaultPath";
constexpr const char* kKnowledgeFoldersKey = "knowledgeFolders";
constexpr const char* kDailyNotesFolderKey = "obsidianDailyNotesFolder";

// Never returns. The message names only the note's file name, not its full path, and the error
// uses the vault path's error domain.
[[noreturn]] void failNoteLeftUnchanged(const std::string& note)
{
    throw PlatformError(ObsidianVaultPath::kErrorDomain, ObsidianTarget::kNoteLeftUnchangedCode,
                        "The daily note " + notefile::lastComponent(note) +
                            " could not be opened for writing, and its content could not be read as "
                            "UTF-8 text, so it was left as it was.");
}

// Creates today's note when there is none: the template's text, or a heading.
void createNoteIfMissing(const std::string& note, const std::string& root,
                         const ObsidianDailyNotes& dailyNotes, const std::string& dateText)
{
    // A note that already exists is never rewritten or re-templated.
    if (notefile::existsAsNote(note)) {
        return;
    }
    // Heading fallback: the same date text that names the file.
    std::string content = "# " + dateText + "\n\n";
    if (const auto templateFile = dailyNotes.templateFile(root)) {
        std::error_code error;
        // A template that is missing, not a regular file or not readable as UTF-8 falls back to
        // the heading without an error. Template text is used as is, with no date put into it.
        if (std::filesystem::is_regular_file(*templateFile, error)) {
            if (auto templateText = notefile::readUtf8(*templateFile)) {
                content = std::move(*templateText);
                Log::log(
                    fmt::format("📝 ObsidianTarget: Successfully initialized daily note using template '{}'",
                                *dailyNotes.templateSetting));
            }
        }
    }
    // The note is complete on disk before the first append runs against it.
    notefile::writeAtomically(note, content);
}

// The line starts a line of its own when the note's last byte is not a line feed.
void appendLine(const std::string& note, const std::string& line)
{
    // appendToNote reporting failure means nothing was written, and send stops with an error.
    if (!notefile::appendToNote(note, line, file::LineEndCheck::lastByte)) {
        failNoteLeftUnchanged(note);
    }
}

}  // namespace

// No picker. The defaults, clock and announcer are held by reference, so they must outlive the
// target.
ObsidianTarget::ObsidianTarget(const UserDefaults& defaults, const Clock& clock, CaptureAnnouncer& landing)
    : CaptureTarget(kCommandName, /*needsPicker=*/false), defaults_(defaults), clock_(clock),
      landing_(landing)
{
}

std::vector<PickerOption> ObsidianTarget::pickerOptions(const CancellationToken&)
{
    return {};
}

std::string ObsidianTarget::vaultSetting() const
{
    // Resolution order: the explicit vault setting, then the first knowledge folder holding
    // ".obsidian", otherwise a not-configured error.
    const std::string configured = text::trimmed(defaults_.stringForKey(kVaultPathKey).value_or(""));
    if (!configured.empty()) {
        return configured;
    }
    // Used as stored: resolve() expands and trims it.
    for (const auto& folder :
         defaults_.stringArrayForKey(kKnowledgeFoldersKey).value_or(std::vector<std::string>{})) {
        std::error_code error;
        // The error code is ignored, so a folder that cannot be checked counts as not being a
        // vault.
        if (std::filesystem::exists(notefile::join(paths::expandTilde(folder), ".obsidian"), error)) {
            return folder;
        }
    }
    throw PlatformError(ObsidianVaultPath::kErrorDomain, ObsidianVaultPath::kNotConfiguredCode,
                        ObsidianVaultPath::kNotConfiguredDescription);
}

void ObsidianTarget::send(const std::string& text, const std::optional<PickerOption>&)
{
    // resolve may walk up from a configured sub-folder; walkedUpFromSubfolder reports that and is
    // only logged.
    const ObsidianVaultPath::Resolution vault = ObsidianVaultPath::resolve(vaultSetting());
    const std::string& root = vault.rootPath;
    const ObsidianDailyNotes dailyNotes =
        ObsidianDailyNotes::load(root, defaults_.stringForKey(kDailyNotesFolderKey).value_or(""));
    if (vault.walkedUpFromSubfolder) {
        Log::log(fmt::format("📝 ObsidianTarget: Configured path was inside the vault; using vault root '{}'",
                             root));
    }

    // An empty folder setting puts daily notes straight into the vault root.
    const std::string folder = dailyNotes.folder.empty() ? root : notefile::join(root, dailyNotes.folder);
    notefile::createFolders(folder);
    // A single reading of the clock names the note and stamps the line. A capture near midnight
    // therefore cannot land in one day's note with the other day's time.
    const double now = clock_.now();
    const Calendar calendar = Calendar::current();
    const std::string dateText = calendar.format(now, dailyNotes.format);
    const std::string note = notefile::join(folder, dateText + ".md");
    // A format with "/" puts the note into sub-folders.
    notefile::createFolders(notefile::parent(note));
    createNoteIfMissing(note, root, dailyNotes, dateText);

    // Blank text returns here, after the note has already been made.
    const std::string line = text::trimmed(text);
    if (line.empty()) {
        return;
    }
    // For example, "buy milk" at 9:05 appends "- [09:05] buy milk\n", using a 24-hour clock.
    appendLine(note, "- [" + calendar.format(now, "HH:mm") + "] " + line + "\n");
    // The note's path goes to the announcer, and the capture is parked as an open loop.
    landing_.announce(commandName(), line, "Obsidian · " + notefile::lastComponent(note), note, std::nullopt,
                      /*parksLoop=*/true);
    Log::log(fmt::format("📝 ObsidianTarget: Successfully captured line to Daily Note at: {}", note));
}

}  // namespace qm
