#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/linux/ibus/IBusSurroundingText.h"

namespace qm {

// Reads the caret of a client's surrounding text. IBus says it counts
// characters; Qt's own IBus client passes on its UTF-16 positions, and GNOME
// Shell the byte offsets of its Wayland clients, unchanged. The daemon does not say which
// client an engine serves, so the text decides: a caret past the text's last
// character, or one inside a character's bytes or UTF-16 pair, rules out a reading. When
// both readings fit, the one whose text before the caret ends with what was
// last typed wins; failing that, the reading this client was last known to
// use (one engine serves one input context, so one client), and bytes when
// nothing is known (every Wayland client goes through the shell).
class IBusSurroundingTextDecoder {
public:
    enum class Unit { bytes, characters, utf16 };

    // Nothing when the text is not UTF-8 or neither reading fits.
    // `typedBeforeCaret` is what the engine saw typed last, in UTF-16.
    std::optional<IBusSurroundingText> decode(std::string_view utf8, std::uint32_t cursor,
                                              std::uint32_t anchor, std::u16string_view typedBeforeCaret);

    std::optional<Unit> knownUnit() const { return unit_; }

private:
    std::optional<Unit> unit_;
};

}  // namespace qm
