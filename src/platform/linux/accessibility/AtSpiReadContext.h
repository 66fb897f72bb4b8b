#pragma once

#include <functional>

#include <atspi/atspi.h>

#include "platform/accessibility/AXUIElement.h"
#include "platform/linux/accessibility/AtSpiAttributeReader.h"

namespace qm {

class AtSpiElementTable;

// What an attribute reader of one element works with, on the worker thread.
struct AtSpiReadContext {
    AtSpiElementTable& table;
    // The element callers see for another object of the bus.
    const std::function<AXUIElement(AtspiAccessible*)>& elementFor;
    AtspiAccessible* accessible = nullptr;
    // Asked once, before any reader runs: every read needs the element to answer.
    AtspiRole role = ATSPI_ROLE_INVALID;
};

using AtSpiElementAttributeReader = AtSpiAttributeReader<AtSpiReadContext>;

}  // namespace qm
