#pragma once

#include <span>

#include "platform/linux/accessibility/AtSpiReadContext.h"

namespace qm::AtSpiDocumentReaders {

// A web page's address, from the bus's Document interface.
std::span<const AtSpiElementAttributeReader> readers();

}  // namespace qm::AtSpiDocumentReaders
