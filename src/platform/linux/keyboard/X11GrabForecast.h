#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keyboard/KeyEventFlags.h"

namespace qm {

// Whether the next key could complete a trigger, from the keys seen so far:
// true while the text typed since the last break ends in "//" and a command
// word (letters, digits, "-" or "_") after the start of the text, whitespace,
// a letter or a digit. Only then do the terminators (Space, Return) need a
// grab; every other key, and every key while this is false, is never grabbed.
//
// It errs towards grabbing (any word, not only the registered commands): a
// grabbed terminator that completes nothing is replayed untouched, a missed
// one reaches the field before the capture road can swallow it.
class X11GrabForecast {
public:
    // Follows one key-down. Returns whether a terminator could now complete a trigger.
    bool keyDown(std::uint16_t virtualKeyCode, EventFlags flags, std::u16string_view text);
    bool terminatorCouldComplete() const { return couldComplete_; }
    void clear();

private:
    void update();

    // The end of what was typed; long enough for a slash, two slashes and a word.
    static constexpr std::size_t keep = 48;
    std::u16string typed_;
    bool couldComplete_ = false;
};

}  // namespace qm
