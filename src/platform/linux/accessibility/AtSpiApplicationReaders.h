#pragma once

#include <string_view>

#include "platform/accessibility/AXError.h"

namespace qm {

class AXValue;
struct AtSpiApplicationContext;

namespace AtSpiApplicationReaders {

// `attribute` of an application element: its name, windows and focus, from
// the application's root object and the focus the bus's events showed;
// attributeUnsupported for any other.
AXError read(const AtSpiApplicationContext& context, std::string_view attribute, AXValue& value);

}  // namespace AtSpiApplicationReaders

}  // namespace qm
