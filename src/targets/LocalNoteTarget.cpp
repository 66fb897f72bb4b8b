/*
 * Appends each captured line as a time-stamped bullet to a fixed note file in the user's documents
 * folder, creating its folders and a header-only file first when needed. send trims the text,
 * writes through appendCapture, then announces the capture and logs it; it offers no picker
 * options and ignores any given. A failed append raises a platform error with code 1.
 */
#include "targets/LocalNoteTarget.h"

#include <fmt/format.h>

#include "base/Calendar.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/PlatformError.h"
#include "base/Text.h"
#include "platform/runtime/Clock.h"
#include "records/CaptureAnnouncer.h"
#include "targets/NoteFile.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr const char* kErrorDomain = "LocalNoteTarget";
constexpr long kLeftUnchangedCode = 1;
constexpr const char* kLeftUnchangedDescription =
    "Quick Capture.md could not be opened for writing, and its content could not be read as UTF-8 text, "
    "so the file was left as it was.";

}  // namespace

LocalNoteTarget::LocalNoteTarget(const Clock& clock, CaptureAnnouncer& landing)
    : CaptureTarget(kCommandName, /*needsPicker=*/false), clock_(clock), landing_(landing)
{
}

std::vector<PickerOption> LocalNoteTarget::pickerOptions(const CancellationToken&)
{
    return {};
}

void LocalNoteTarget::send(const std::string& text, const std::optional<PickerOption>&)
{
    const std::string line = text::trimmed(text);
    // Text that is blank after trimming writes, announces and logs nothing.
    if (line.empty()) {
        return;
    }
    const fs::path file = captureFileURL();
    appendCapture(line, file, clock_.now());
    landing_.announce(commandName(), line, kFileName, file.string(), std::nullopt, /*parksLoop=*/true);
    Log::log(fmt::format("📝 LocalNoteTarget: Captured line to Quick Capture at: {}", file.string()));
}

fs::path LocalNoteTarget::captureFileURL()
{
    // Falls back to a Documents folder under the home folder when the platform reports none.
    const fs::path documents = paths::documents().value_or(paths::homeFolder() / "Documents");
    return documents / kFolderName / kFileName;
}

void LocalNoteTarget::appendCapture(std::string_view text, const fs::path& file, double now)
{
    const std::string path = file.string();
    notefile::createFolders(file.parent_path().string());
    // A missing note is first written whole with the header, so the bullet lands after it.
    if (!notefile::existsAsNote(path)) {
        notefile::writeAtomically(path, kHeader);
    }

    // Example: a capture of "buy milk" at 09:05 local time appends "- [09:05] buy milk" and a line
    // feed.
    const std::string bullet =
        "- [" + Calendar::current().format(now, "HH:mm") + "] " + std::string(text) + "\n";
    // Judged by the file's last bytes only, whatever the rest holds: a note
    // edited in another encoding still gets its line feed, and a large note
    // is not read whole for each capture.
    if (!notefile::appendToNote(path, bullet, file::LineEndCheck::lastCharacter)) {
        throw PlatformError(kErrorDomain, kLeftUnchangedCode, kLeftUnchangedDescription);
    }
}

}  // namespace qm
