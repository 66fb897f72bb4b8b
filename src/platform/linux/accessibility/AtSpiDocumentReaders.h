#pragma once

#include <span>

#include "platform/linux/accessibility/AtSpiAttributeReader.h"

namespace qm::AtSpiDocumentReaders {

// A web page's address, from the bus's Document interface.
std::span<const AtSpiAttributeReader> readers();

}  // namespace qm::AtSpiDocumentReaders
