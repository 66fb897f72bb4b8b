/*
 * Keeps the parked captures (open loops) together with the last receipt and reveal path, and
 * decides when to offer a parked loop again. The constructor loads them from one file in the
 * application's support folder; every change then calls save, which rewrites the whole file
 * atomically. Where the file cannot be read, or cannot be moved aside after a failed decode,
 * persisting_ turns off and the store keeps working in memory only. noteAppActivated schedules a
 * delayed check; a generation counter drops checks that a later activation superseded, and
 * considerWhisper marks loops as departed before asking ReturnWhisper::pick which loop to show.
 */
#include "records/OpenLoopStore.h"

#include <cmath>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "base/Calendar.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MainLoop.h"
#include "platform/workspace/Workspace.h"
#include "records/OpenLoopFile.h"

namespace qm {

namespace {

// Owner-only permissions for the folder and the file.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

bool isLatinLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An absolute URL as a URL parser takes it: a scheme, then only the characters
// URLs may hold, with every "%" starting an escape. A relative reference has
// nothing to open it.
bool isOpenableURL(std::string_view url)
{
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isLatinLetter(url[0])) {
        return false;
    }
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!isLatinLetter(c) && !isDecimalDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
    for (std::size_t i = colon + 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == '%') {
            // A '%' needs two hex digits after it: "a%2" and "a%zz" both fail; a space or any
            // other character outside the list fails too.
            if (i + 2 >= url.size() || !isHexDigit(url[i + 1]) || !isHexDigit(url[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!isLatinLetter(c) && !isDecimalDigit(c) && allowed.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The last component as the platform's path strings name it: trailing slashes
// do not count, and a path of slashes alone is "/".
std::string lastPathComponent(std::string_view path)
{
    // "/a/b/" gives "b", "name" gives "name", "///" gives "/", and an empty path gives an empty
    // string.
    const auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return path.empty() ? std::string() : std::string("/");
    }
    const std::string_view trimmed = path.substr(0, end + 1);
    const auto slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

}  // namespace

OpenLoopStore::OpenLoopStore(const Clock& clock, MainLoop& mainLoop, Workspace& workspace,
                             ReturnWhisper whisper, std::optional<std::filesystem::path> applicationSupport)
    : clock_(clock), mainLoop_(mainLoop), workspace_(workspace), whisper_(std::move(whisper))
{
    // Without a support folder nothing is ever loaded or saved, and fileURL_ stays empty.
    if (!applicationSupport) {
        Log::print("❌ OpenLoopStore: no Application Support folder; open loops stay in memory");
        persisting_ = false;
        return;
    }
    const auto folder = *applicationSupport / paths::kBundleIdentifier;
    // A folder that cannot be made shows up as a failed save, which says why.
    static_cast<void>(file::createDirectories(folder, kFolderMode));
    fileURL_ = folder / fileName;
    load();
}

void OpenLoopStore::load()
{
    std::error_code error;
    // A missing file is a first run: the store starts empty and keeps persisting.
    const auto bytes = file::readAll(*fileURL_, error);
    if (!bytes) {
        // Any other read error turns saving off, so the next change cannot overwrite the file that
        // could not be read.
        if (error != std::errc::no_such_file_or_directory) {
            Log::print(fmt::format("❌ OpenLoopStore: could not read {} ({}); open loops stay in memory",
                                   fileURL_->string(), error.message()));
            persisting_ = false;
        }
        return;
    }
    std::string reason;
    auto decoded = OpenLoopFile::decode(*bytes, reason);
    // A file that does not decode is moved aside; the store then starts empty and goes on saving
    // to the usual name.
    if (!decoded) {
        moveAside(reason);
        return;
    }
    loops_ = std::move(decoded->loops);
    lastRevealPath_ = std::move(decoded->lastRevealPath);
    lastReceipt_ = std::move(decoded->lastReceipt);
}

void OpenLoopStore::moveAside(const std::string& reason)
{
    std::error_code error;
    const auto aside = file::moveAside(*fileURL_, error);
    // When the bad file cannot be moved, saving stops so it is not overwritten.
    if (!aside) {
        Log::print(fmt::format("❌ OpenLoopStore: {} is unreadable ({}) and could not be moved aside ({}); "
                               "open loops stay in memory",
                               fileURL_->string(), reason, error.message()));
        persisting_ = false;
        return;
    }
    Log::print(fmt::format("❌ OpenLoopStore: {} is unreadable ({}); moved it to {} and started empty",
                           fileURL_->string(), reason, aside->string()));
}

void OpenLoopStore::save()
{
    // fileURL_ is empty exactly when the constructor had no support folder.
    if (!persisting_ || !fileURL_) {
        return;
    }
    const OpenLoopFile content{loops_, lastRevealPath_, lastReceipt_};
    // The folder is made again on every save in case it was removed since; failures are only
    // logged, and the loops stay in memory.
    std::error_code error = file::createDirectories(fileURL_->parent_path(), kFolderMode);
    if (!error) {
        error = file::writeAtomically(*fileURL_, content.encode(), kFileMode);
    }
    if (error) {
        Log::print(
            fmt::format("❌ OpenLoopStore: could not save {} ({})", fileURL_->string(), error.message()));
    }
}

void OpenLoopStore::park(const std::string& text, const std::string& action, const std::string& target,
                         const std::string& receipt, const std::optional<std::string>& revealPath,
                         const HostCaptureContext& context, const std::vector<std::string>& cueTokens)
{
    // A new loop goes to the front, so loops_ stays newest first, and the oldest ones past
    // maxStored are dropped.
    OpenLoop loop;
    loop.id = Uuid::random();
    loop.text = text;
    loop.action = action;
    loop.target = target;
    loop.receipt = receipt;
    loop.revealPath = revealPath;
    loop.appName = context.appName;
    loop.bundleId = context.bundleId;
    loop.windowTitle = context.windowTitle;
    loop.cueTokens = cueTokens;
    loop.createdAt = clock_.now() - kSecondsFrom1970To2001;
    loops_.insert(loops_.begin(), std::move(loop));
    if (loops_.size() > maxStored) {
        loops_.resize(maxStored);
    }
    // Parking also makes this capture's receipt and reveal path the ones revealLast and
    // revealMenuTitle use.
    lastReceipt_ = receipt;
    lastRevealPath_ = revealPath;
    save();
}

void OpenLoopStore::noteReceipt(const std::string& message, const std::optional<std::string>& revealPath)
{
    lastReceipt_ = message;
    lastRevealPath_ = revealPath;
    save();
}

std::vector<OpenLoop> OpenLoopStore::menuLoops() const
{
    std::vector<OpenLoop> result;
    for (const auto& loop : loops_) {
        // Collects the first kMenuLoopCount loops that are still open, newest first; closed loops
        // are skipped and do not count toward the limit.
        if (result.size() == kMenuLoopCount) {
            break;
        }
        if (!loop.closed) {
            result.push_back(loop);
        }
    }
    return result;
}

std::optional<std::string> OpenLoopStore::revealMenuTitle() const
{
    if (!lastRevealPath_ || lastRevealPath_->empty()) {
        return std::nullopt;
    }
    const std::string name = lastPathComponent(*lastRevealPath_);
    // An application's bundle stands for the folder its items are kept in
    // (reminders, calendar events): that is what opens.
    constexpr std::string_view bundle = ".app";
    // "/Applications/Reminders.app" gives "Reveal Reminders Folder"; a name that is ".app" alone
    // is not shortened and gives "Reveal .app".
    if (name.size() > bundle.size() && name.ends_with(bundle)) {
        return "Reveal " + name.substr(0, name.size() - bundle.size()) + " Folder";
    }
    return "Reveal " + name;
}

void OpenLoopStore::revealLast()
{
    if (!lastRevealPath_ || lastRevealPath_->empty()) {
        return;
    }
    const std::string& path = *lastRevealPath_;
    // An absolute path opens as a file; anything else must pass isOpenableURL, or nothing opens.
    // The workspace's result is not looked at.
    if (path.front() == '/') {
        workspace_.openFile(path);
    } else if (isOpenableURL(path)) {
        workspace_.openURL(path);
    }
}

void OpenLoopStore::markDone(const Uuid& id)
{
    // Closes only the first loop with this id; an unknown id changes and saves nothing.
    for (auto& loop : loops_) {
        if (loop.id == id) {
            loop.closed = true;
            save();
            return;
        }
    }
}

void OpenLoopStore::markDeparted(const std::optional<std::string>& bundleId)
{
    bool changed = false;
    for (auto& loop : loops_) {
        // Marks every open loop not already departed whose bundle identifier differs from the
        // given one; an absent identifier matches only loops that also have none.
        if (!loop.closed && !loop.departed && loop.bundleId != bundleId) {
            loop.departed = true;
            changed = true;
        }
    }
    if (changed) {
        save();
    }
}

void OpenLoopStore::noteAppActivated(const RunningApplication& application)
{
    // Counting up before the own-application check means activating this application also cancels
    // a pending check.
    const std::int64_t generation = ++whisperGeneration_;
    const std::optional<std::string> bundleId = application.bundleIdentifier;
    const std::string appName = application.localizedName.value_or(std::string());
    // Coming to this application shows nothing; it only marks every other application's loops as
    // departed.
    if (bundleId == paths::kBundleIdentifier) {
        markDeparted(bundleId);
        return;
    }
    mainLoop_.postAfter(ReturnWhisper::delay,
                        alive_.guard([this, generation, application, bundleId, appName] {
                            // A later activation has moved the counter on, so this check is stale
                            // and does nothing.
                            if (whisperGeneration_ != generation) {
                                return;
                            }
                            // The window title is asked for when the delayed check runs, not at
                            // activation.
                            considerWhisper(bundleId, appName, whisper_.windowTitle(application));
                        }));
}

void OpenLoopStore::considerWhisper(const std::optional<std::string>& bundleId, const std::string& appName,
                                    const std::string& windowTitle)
{
    // Loops are marked departed before pick sees them, even when whispers are silenced.
    markDeparted(bundleId);
    if (whisper_.isSilenced()) {
        return;
    }
    const auto chosen = ReturnWhisper::pick(loops_, bundleId, appName, windowTitle);
    if (!chosen) {
        return;
    }
    // The chosen loop is marked as not departed, so it can be marked departed again only once the
    // user leaves its application.
    loops_[*chosen].departed = false;
    // A copy is taken so that show gets the loop as it was saved.
    const OpenLoop whispered = loops_[*chosen];
    save();
    whisper_.show(whispered);
}

}  // namespace qm
