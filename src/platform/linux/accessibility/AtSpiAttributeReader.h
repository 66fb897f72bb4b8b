#pragma once

#include <string_view>

#include "platform/accessibility/AXError.h"

namespace qm {

class AXValue;

// One attribute and the reader that asks the bus for it, given what it reads
// from (`Context`: an element, an application).
template <class Context> struct AtSpiAttributeReader {
    std::string_view attribute;
    AXError (*read)(const Context& context, AXValue& value);
};

}  // namespace qm
