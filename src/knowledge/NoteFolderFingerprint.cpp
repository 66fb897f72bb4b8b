/*
 * Fingerprints note folders by hashing a layout string, each folder's name, and each file's path
 * with its size, modification and change times, inode and device. Files come from NoteFolderWalk
 * in its order, so the same files in the same state give the same digest. A file modified at or
 * after `settled`, or a PlatformError, yields no fingerprint at all rather than one of a folder
 * still changing. One fingerprint is kept as the single row of the knowledge_vault table.
 */
#include "knowledge/NoteFolderFingerprint.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>

#include "base/PlatformError.h"
#include "base/Sha256.h"
#include "base/SqliteStatement.h"
#include "knowledge/NoteFolderWalk.h"

namespace qm {

namespace {

// Hashes what it is given in pieces of about this size, each digest the
// start of the next piece: a vault's worth of file names is never held.
constexpr std::size_t pieceBytes = 64u * 1024u;

// Each string is closed by a '\0', so "ab" then "c" hashes apart from "a" then "bc". Numbers go in
// as their eight native bytes.
class Digest {
public:
    explicit Digest(std::string_view seed) : bytes_(seed) { bytes_.push_back('\0'); }

    void add(std::string_view text)
    {
        bytes_.append(text);
        bytes_.push_back('\0');
    }
    void add(std::int64_t number) { bytes_.append(reinterpret_cast<const char*>(&number), sizeof number); }
    void fold()
    {
        if (bytes_.size() >= pieceBytes) {
            // Once 64 KiB have gathered, the buffer is replaced by its own hash, which opens the
            // next piece. Memory stays near pieceBytes however many files there are.
            bytes_ = Sha256::hash(bytes_);
        }
    }
    std::string finish() const { return Sha256::hash(bytes_); }

private:
    std::string bytes_;
};

bool atOrAfter(const timespec& time, const timespec& moment)
{
    // Nanoseconds only decide when the seconds tie: {10, 500} against {10, 500} is true, and {10,
    // 499} is false.
    return time.tv_sec > moment.tv_sec || (time.tv_sec == moment.tv_sec && time.tv_nsec >= moment.tv_nsec);
}

}  // namespace

std::optional<std::string> NoteFolderFingerprint::of(const std::vector<std::string>& folders,
                                                     std::string_view layout, const timespec& settled)
{
    try {
        Digest digest(layout);
        bool recent = false;
        for (const auto& folder : folders) {
            digest.add(folder);
            NoteFolderWalk::forEach(folder, [&](const std::filesystem::path& file) {
                struct stat info {};
                digest.add(file.native());
                if (::stat(file.c_str(), &info) != 0) {
                    // Gone since it was listed: a later walk tells.
                    digest.add(std::int64_t{-1});
                } else {
                    // Assigned for each file. Once it is true the callback returns false, and the
                    // folder check below then gives up on the fingerprint.
                    recent = atOrAfter(info.st_mtim, settled);
                    for (const auto number :
                         {static_cast<std::int64_t>(info.st_size),
                          static_cast<std::int64_t>(info.st_mtim.tv_sec),
                          static_cast<std::int64_t>(info.st_mtim.tv_nsec),
                          static_cast<std::int64_t>(info.st_ctim.tv_sec),
                          static_cast<std::int64_t>(info.st_ctim.tv_nsec),
                          static_cast<std::int64_t>(info.st_ino), static_cast<std::int64_t>(info.st_dev)}) {
                        digest.add(number);
                    }
                }
                digest.fold();
                return !recent;
            });
            if (recent) {
                return std::nullopt;
            }
            // Where one folder's files end and the next one's begin.
            digest.add(std::string_view());
        }
        return digest.finish();
    } catch (const PlatformError&) {
        return std::nullopt;
    }
}

std::optional<std::string> NoteFolderFingerprint::stored(sqlite3* db)
{
    SqliteStatement statement(db, "SELECT fingerprint FROM knowledge_vault;");
    if (statement.step() != SqliteStatement::Step::row) {
        return std::nullopt;
    }
    return statement.columnBlob(0);
}

bool NoteFolderFingerprint::store(sqlite3* db, const std::string& fingerprint)
{
    // Emptying the table before the insert keeps at most one row, the one that stored() reads. If
    // the insert then fails, the table stays empty and stored() finds no row.
    if (sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS knowledge_vault (fingerprint BLOB NOT NULL);"
                     "DELETE FROM knowledge_vault;",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    SqliteStatement insert(db, "INSERT INTO knowledge_vault (fingerprint) VALUES (?);");
    return insert.bindBlob(1, fingerprint) && insert.run();
}

void NoteFolderFingerprint::forget(sqlite3* db)
{
    sqlite3_exec(db, "DROP TABLE IF EXISTS knowledge_vault;", nullptr, nullptr, nullptr);
}

}  // namespace qm
