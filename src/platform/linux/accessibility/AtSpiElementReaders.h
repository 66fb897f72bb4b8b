#pragma once

#include <string_view>

#include "platform/accessibility/AXError.h"

namespace qm {

class AXValue;
struct AtSpiReadContext;

namespace AtSpiElementReaders {

// `attribute` of an element of another application, by the reader of the bus
// interface that holds it; attributeUnsupported where none does.
AXError read(const AtSpiReadContext& context, std::string_view attribute, AXValue& value);

}  // namespace AtSpiElementReaders

}  // namespace qm
