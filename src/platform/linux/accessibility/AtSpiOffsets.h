#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility/AXTextRange.h"
#include "platform/linux/accessibility/AtSpiOffsetUnit.h"

// Conversion between the UTF-16 positions Accessibility's callers use and
// the offsets an application reports over the accessibility bus.
namespace qm::AtSpiOffsets {

// The unit `text` (as the application gave it) is counted in, told by its
// reported character count: the two differ only when characters beyond the
// Basic Multilingual Plane are present, and only then is the count decisive.
// Otherwise `hint` (what the toolkit is known to do), else code points.
AtSpiOffsetUnit detectUnit(std::u16string_view text, std::int64_t characterCount,
                           std::optional<AtSpiOffsetUnit> hint);

// `text` without the U+FEFF an application (Firefox) puts after each
// character beyond the Basic Multilingual Plane, so that its code point
// offsets count as the page's UTF-16 ones do; nullopt when `text` is not so
// padded (no such character, or one without the mark after it). Positions in
// the text returned are the application's offsets, counted in UTF-16 units.
std::optional<std::u16string> withoutSurrogatePadding(std::u16string_view text);

// The application's offset of the UTF-16 position `utf16` (clamped to the
// text). A position between the halves of a surrogate pair counts the whole
// character, so a range never ends inside one.
std::int64_t toApplication(std::u16string_view text, std::int64_t utf16, AtSpiOffsetUnit unit);

// The UTF-16 position of the application's `offset` (clamped to the text).
std::int64_t fromApplication(std::u16string_view text, std::int64_t offset, AtSpiOffsetUnit unit);

// The number of application units of `text`.
std::int64_t lengthIn(std::u16string_view text, AtSpiOffsetUnit unit);

// The length the application expects beside inserted text: Qt takes UTF-16
// units, GTK's bridge bytes of UTF-8.
std::int64_t insertionLength(std::string_view utf8, std::u16string_view utf16, AtSpiOffsetUnit unit);

}  // namespace qm::AtSpiOffsets
