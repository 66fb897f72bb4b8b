#pragma once

#include <span>

#include "platform/linux/accessibility/AtSpiAttributeReader.h"

namespace qm::AtSpiComponentReaders {

// An element's place on screen, from the bus's Component interface.
std::span<const AtSpiAttributeReader> readers();

}  // namespace qm::AtSpiComponentReaders
