#pragma once

#include <string_view>

#include "platform/accessibility/AXError.h"

namespace qm {

class AXValue;
struct AtSpiReadContext;

// One attribute of an element and the reader that asks the bus for it.
struct AtSpiAttributeReader {
    std::string_view attribute;
    AXError (*read)(const AtSpiReadContext& context, AXValue& value);
};

}  // namespace qm
