#pragma once

#include <span>

#include "platform/linux/accessibility/AtSpiAttributeReader.h"

namespace qm::AtSpiAccessibleReaders {

// The attributes every element has, from the bus's Accessible interface: its
// role, names, place in the tree and focus.
std::span<const AtSpiAttributeReader> readers();

}  // namespace qm::AtSpiAccessibleReaders
