#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/accessibility/AXError.h"

typedef struct _AtspiAccessible AtspiAccessible;

namespace qm {

class AXValue;
class AtSpiElementTable;
class SyntheticEventPoster;

// The attributes of another application's element that can be set: its
// focus, through the bus's Component interface, and a text field's value,
// selection and selected text, through Text and EditableText. Worker thread only.
namespace AtSpiElementWriter {

// `settle`: how long an edit may wait for the field to show it; `keys`: the
// keyboard that types the keys an edit needs, into `keyWindow` alone
// (AtSpiTextField::replace).
AXError write(AtspiAccessible* accessible, AtSpiElementTable& table, std::string_view attribute,
              const AXValue& value, std::chrono::milliseconds settle, SyntheticEventPoster* keys,
              std::uint64_t keyWindow);
// Whether `attribute` can be set, for the attributes `write` knows; nothing
// for any other (which then is not settable, if the element has it at all).
std::optional<bool> settable(AtspiAccessible* accessible, std::string_view attribute);

}  // namespace AtSpiElementWriter

}  // namespace qm
