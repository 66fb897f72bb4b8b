#pragma once

#include <span>

#include "platform/linux/accessibility/AtSpiReadContext.h"

namespace qm::AtSpiAccessibleReaders {

// The attributes every element has, from the bus's Accessible interface: its
// role, names, place in the tree and focus.
std::span<const AtSpiElementAttributeReader> readers();

}  // namespace qm::AtSpiAccessibleReaders
