#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace qm::test {

// The typist of tests/support/fixtures/WaylandKeyTypist.c on the Wayland
// display the environment names, started once for a whole run (one virtual
// keyboard), fed through a FIFO. Throws std::runtime_error when it does not
// start or does not type.
class KeyTypist {
public:
    // `arguments` follow the FIFO (the layout KWin types with).
    KeyTypist(const std::filesystem::path& typist, const std::vector<std::string>& arguments = {});
    ~KeyTypist();
    KeyTypist(const KeyTypist&) = delete;
    KeyTypist& operator=(const KeyTypist&) = delete;

    // Each character as a key, `gap` apart; returns once the compositor took them.
    void type(std::string_view utf8, std::chrono::milliseconds gap);
    // A key by its keysym name ("space", "Return", "Escape").
    void tap(std::string_view keysymName);
    // Keys by their keysym names: all but the last held while the last is tapped.
    void chord(std::string_view keysymNames);

private:
    void command(const std::string& line);

    TempDir folder_;
    ChildProcess process_;
    int output_ = -1;
    int commands_ = -1;
};

}  // namespace qm::test
