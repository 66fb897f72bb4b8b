#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "platform/keyboard/KeyEvent.h"

namespace qm {

// What the person typed while a capture was opening (the trigger being taken
// out of the host field, the overlay not holding the keyboard yet): the event
// tap swallows those keys, and they go into the overlay's message field once
// it is there, in the order typed. A key with text adds it, a Delete takes
// back the last character (from the field when nothing is kept), Return or
// keypad Enter sends the line and Escape cancels the capture, as in the
// overlay; keys after those, other keys, and keys with Control or Command
// held are dropped.
//
// keep() on the event tap's thread, take() and clear() on the main thread;
// each takes a short lock.
class CaptureKeyBacklog {
public:
    enum class Ending { none, commit, cancel };
    struct Taken {
        std::string message;
        Ending ending = Ending::none;
    };

    // True when the key changed the backlog.
    bool keep(const KeyEvent& event);
    // `message` (UTF-8) with the kept keys applied, and how the capture ends
    // if a key ended it; the backlog is then empty.
    Taken take(std::string message);
    bool empty() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::u16string typed_;
    // Deletes typed with nothing kept: they take characters off the field.
    std::size_t deletesBeyond_ = 0;
    Ending ending_ = Ending::none;
};

}  // namespace qm
