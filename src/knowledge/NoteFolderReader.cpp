/*
 * A thread started by the constructor walks the listed folders, reads and strips each note file
 * and queues it, while next() on the caller's thread takes notes off the front. One mutex guards
 * the queue, its byte total and both flags, and one condition variable wakes either side: the
 * walker waits while the queue holds readAheadBytes or more, the caller while it is empty and the
 * walk unfinished. Destruction sets stopping_, which makes hand refuse notes and each folder's
 * walk stop after its next file, then joins the thread.
 */
#include "knowledge/NoteFolderReader.h"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/FileUtil.h"
#include "base/Log.h"
#include "knowledge/MarkdownText.h"
#include "knowledge/NoteFolderWalk.h"
#include "platform/runtime/ThreadName.h"

namespace qm {

namespace {

namespace fs = std::filesystem;

// Counted in bytes, not notes: enough that the reader keeps going while the
// index writes out a segment (when the writer takes no note for a while) and
// the writer then finds its notes waiting, without holding the vault in memory.
constexpr std::size_t readAheadBytes = 2u * 1024u * 1024u;

// Only the strings' lengths count, not their capacities or the note itself.
std::size_t heldBytes(const IndexedNote& note)
{
    return note.title.size() + note.content.size() + note.path.size() + note.source.size();
}

}  // namespace

NoteFolderReader::NoteFolderReader(std::vector<std::string> folders, std::uintmax_t maximumFileSize)
    : maximumFileSize_(maximumFileSize), thread_([this, folders = std::move(folders)] {
          ThreadName::setCurrent("com.quillmarker.app.note-reader");
          walk(folders);
      })
{
}

// stopping_ is set under the lock so that a walker between its check and its wait cannot miss the
// wakeup.
NoteFolderReader::~NoteFolderReader()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::optional<IndexedNote> NoteFolderReader::next()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
    if (ready_.empty()) {
        return std::nullopt;
    }
    // Read before the note is removed: only a drop from at or over the bound to under it can
    // release a waiting walker, so only that notifies; with 2 MiB plus 100 bytes held, taking a
    // 500-byte note wakes it.
    const bool wasFull = readyBytes_ >= readAheadBytes;
    auto note = std::move(ready_.front());
    ready_.pop_front();
    readyBytes_ -= heldBytes(note);
    if (wasFull && readyBytes_ < readAheadBytes) {
        changed_.notify_all();
    }
    return note;
}

std::optional<std::string> NoteFolderReader::noteText(const std::filesystem::path& file,
                                                      std::uintmax_t maximumFileSize)
{
    std::error_code error;
    auto text = file::readRegularFileAtMost(file, maximumFileSize, error);
    if (!text) {
        return std::nullopt;
    }
    return markdown::strippedToOneLineIfValid(std::move(*text));
}

bool NoteFolderReader::hand(IndexedNote note)
{
    std::unique_lock lock(mutex_);
    // Below the bound, a note of any size is let through.
    changed_.wait(lock, [this] { return readyBytes_ < readAheadBytes || stopping_; });
    if (stopping_) {
        return false;
    }
    // The total may pass the bound by one note: at 2 MiB less one byte, a 1 MiB note lifts it past
    // 3 MiB and the walker then waits.
    readyBytes_ += heldBytes(note);
    ready_.push_back(std::move(note));
    // Only an empty queue can have next() waiting, so only its first note notifies.
    if (ready_.size() == 1) {
        changed_.notify_all();
    }
    return true;
}

void NoteFolderReader::walk(const std::vector<std::string>& folders)
{
    for (const auto& folder : folders) {
        walkFolder(folder);
    }
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

void NoteFolderReader::walkFolder(const std::string& folder)
{
    const auto source = NoteFolderWalk::sourceName(folder);
    NoteFolderWalk::forEach(folder, [&](const fs::path& file) {
        readFile(file, source);
        std::lock_guard lock(mutex_);
        return !stopping_;
    });
}

void NoteFolderReader::readFile(const std::filesystem::path& file, const std::string& source)
{
    std::error_code error;
    auto text = file::readRegularFileAtMost(file, maximumFileSize_, error);
    if (error == std::errc::file_too_large) {
        std::error_code ignored;
        Log::print(fmt::format("⚠️ Failed to index file {}: the file is larger than 16 MiB ({} bytes).",
                               file.string(), fs::file_size(file, ignored)));
        return;
    }
    if (!text) {
        Log::print(fmt::format("⚠️ Failed to index file {}: {}", file.string(), error.message()));
        return;
    }
    auto stripped = markdown::strippedToOneLineIfValid(std::move(*text));
    if (!stripped) {
        Log::print(
            fmt::format("⚠️ Failed to index file {}: The file couldn’t be opened because the text "
                        "encoding of its contents can’t be determined.",
                        file.string()));
        return;
    }
    hand({file.stem().string(), std::move(*stripped), file.string(), source});
}

}  // namespace qm
