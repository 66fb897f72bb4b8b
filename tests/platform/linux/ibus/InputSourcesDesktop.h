#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/linux/ibus/GnomeInputSources.h"

namespace qm::test {

// The desktop's input sources setting in a key file of the test's own, read
// through the installed schema; a new backend on the same file is the
// setting after a restart.
class InputSourcesDesktop {
public:
    using Sources = std::vector<GnomeInputSources::Source>;

    explicit InputSourcesDesktop(const std::filesystem::path& folder);
    ~InputSourcesDesktop();
    InputSourcesDesktop(const InputSourcesDesktop&) = delete;
    InputSourcesDesktop& operator=(const InputSourcesDesktop&) = delete;

    // A new process: the settings read again from their file, nothing kept in
    // memory. sources() is a new object then.
    void restart();
    // A new process whose sources wait for the desktop's engine with `await`.
    void restartAwaiting(std::function<void(const std::string& engine)> await);

    void set(const Sources& sources, const Sources& mru, std::uint32_t current);
    // Whether the shell keeps a source per window.
    void setPerWindow(bool perWindow);
    Sources get(const char* key) const;
    std::uint32_t current() const;

    GnomeInputSources& sources() { return *sources_; }
    const std::filesystem::path& savedFile() const { return savedFile_; }

private:
    std::filesystem::path keyFile_;
    std::filesystem::path savedFile_;
    GSettingsBackend* backend_ = nullptr;
    std::function<void(const std::string& engine)> await_;
    std::unique_ptr<GnomeInputSources> sources_;
};

}  // namespace qm::test
