#pragma once

#include <cstdint>
#include <functional>

#include "platform/accessibility/AXUIElement.h"
#include "platform/linux/accessibility/AtSpiAttributeReader.h"

typedef struct _AtspiAccessible AtspiAccessible;

namespace qm {

class AtSpiElementTable;
class AtSpiFocusTracker;

// What an attribute reader of an application element works with, on the worker thread.
struct AtSpiApplicationContext {
    AtSpiElementTable& table;
    AtSpiFocusTracker& focus;
    // The element callers see for an object of the bus.
    const std::function<AXUIElement(AtspiAccessible*)>& elementFor;
    std::int32_t pid = 0;
    // The application's root object on the bus.
    AtspiAccessible* app = nullptr;
};

}  // namespace qm
