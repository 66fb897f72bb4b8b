#pragma once

#include <chrono>
#include <filesystem>

namespace qm::bench {

// Moves a note's modification time on by a second, as an edit does, and
// back when it goes: the vault is left as it was made.
class ChangedNote {
public:
    explicit ChangedNote(std::filesystem::path file)
        : file_(std::move(file)), time_(std::filesystem::last_write_time(file_))
    {
        std::filesystem::last_write_time(file_, time_ + std::chrono::seconds(1));
    }
    ~ChangedNote() { std::filesystem::last_write_time(file_, time_); }
    ChangedNote(const ChangedNote&) = delete;
    ChangedNote& operator=(const ChangedNote&) = delete;

private:
    std::filesystem::path file_;
    std::filesystem::file_time_type time_;
};

}  // namespace qm::bench
