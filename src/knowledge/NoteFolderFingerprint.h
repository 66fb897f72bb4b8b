#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace qm {

// What a launch compares to tell whether the note folders changed since the
// index was written: the folder list and every note file's path, size,
// modification and status-change times and file number, in the walk's order,
// hashed. Files are only listed and looked up, never read: over a vault the
// index already holds, a launch costs a walk instead of a rebuild.
//
// Stored in the table knowledge_vault of the index it describes, written in
// the same transaction as the notes.
class NoteFolderFingerprint {
public:
    NoteFolderFingerprint() = delete;

    // The fingerprint of `folders` as they are now, seeded with `layout` (what
    // else the index depends on); absent when a note file was modified at or
    // after `settled`: a later edit of the same size within the file
    // system's timestamp step would leave it unchanged, so such an index is
    // rebuilt at the next launch.
    static std::optional<std::string> of(const std::vector<std::string>& folders, std::string_view layout,
                                         const timespec& settled);

    // The fingerprint stored in `db`; absent when there is none.
    static std::optional<std::string> stored(sqlite3* db);
    // Makes the table and stores `fingerprint` as the only one; false when
    // it could not be written.
    static bool store(sqlite3* db, const std::string& fingerprint);
    // The index no longer matches its folders alone (a note was written into
    // it directly): the next launch rebuilds it.
    static void forget(sqlite3* db);
};

}  // namespace qm
