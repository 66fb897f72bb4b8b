#pragma once

#include <span>

#include "platform/linux/accessibility/AtSpiReadContext.h"

namespace qm::AtSpiComponentReaders {

// An element's place on screen, from the bus's Component interface.
std::span<const AtSpiElementAttributeReader> readers();

}  // namespace qm::AtSpiComponentReaders
