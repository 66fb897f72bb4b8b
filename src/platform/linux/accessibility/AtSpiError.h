#pragma once

#include "platform/accessibility/AXError.h"

typedef struct _GError GError;

namespace qm {

// The Accessibility error for a failed bus call, and frees `error` (null:
// success). An application that did not answer in time gives cannotComplete,
// one that is gone invalidUIElement, a method it does not implement
// attributeUnsupported.
AXError takeAtSpiError(GError*& error);

}  // namespace qm
