#pragma once

#include <cstdint>

#include "platform/keyboard/KeyCode.h"

namespace qm {

// Which key-downs the capture road may swallow next, and why: the intent a
// keyboard backend needs when it must decide before a key arrives whether it
// can still be taken away from the field (X11: a passive grab). A backend that
// hands every key to the callback before the field sees it needs none of this.
//
// A small value: the reasons as bits and the order it was decided in
// (`sequence`, larger is newer), so that decisions made on two threads (the
// key's thread and the main thread) settle on the newest.
class SwallowableKeys {
public:
    enum Reason : std::uint8_t {
        // Space and Return: what was typed ends in a trigger that one of them completes.
        triggerCanComplete = 1 << 0,
        // Tab, Return and the digits 1 to 6 (picked with the shortcut
        // modifiers): suggestion chips or placeholders are showing.
        suggestionsShowing = 1 << 1,
        // Every typing key: a capture is opening (the keys typed meanwhile go
        // into the overlay), the AI prompt takes what is typed, or a
        // punctuation key may replace the space a suggestion ended with.
        everyTypingKey = 1 << 2,
    };

    constexpr SwallowableKeys() = default;
    constexpr explicit SwallowableKeys(std::uint8_t reasons, std::uint64_t sequence = 0)
        : reasons_(reasons), sequence_(sequence)
    {
    }

    constexpr std::uint8_t reasons() const { return reasons_; }
    constexpr bool none() const { return reasons_ == 0; }
    constexpr bool has(Reason reason) const { return (reasons_ & reason) != 0; }
    constexpr std::uint64_t sequence() const { return sequence_; }

    // Whether a key-down of the virtual key `keyCode` may be swallowed.
    // Every typing key: any key but a modifier.
    constexpr bool contains(std::uint16_t keyCode) const
    {
        if (has(everyTypingKey)) {
            return true;
        }
        const bool terminator = keyCode == KeyCode::space || keyCode == KeyCode::returnKey;
        if (has(triggerCanComplete) && terminator) {
            return true;
        }
        return has(suggestionsShowing) &&
               (keyCode == KeyCode::tab || keyCode == KeyCode::returnKey || keyCode == KeyCode::one ||
                keyCode == KeyCode::two || keyCode == KeyCode::three || keyCode == KeyCode::four ||
                keyCode == KeyCode::five || keyCode == KeyCode::six);
    }

    friend constexpr bool operator==(SwallowableKeys a, SwallowableKeys b)
    {
        return a.reasons_ == b.reasons_ && a.sequence_ == b.sequence_;
    }

private:
    std::uint8_t reasons_ = 0;
    std::uint64_t sequence_ = 0;
};

}  // namespace qm
