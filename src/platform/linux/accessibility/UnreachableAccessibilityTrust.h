#pragma once

#include "platform/accessibility/AccessibilityTrust.h"

namespace qm {

// Accessibility trust in an X11 session without an accessibility bus: there
// is no switch to turn, the X11 keyboard needs no grant, and no other
// application's field can be reached whatever is granted
// (UnreachableAccessibility). The process counts as trusted, so that capture
// runs with its fallbacks; the privacy pane says what to install.
class UnreachableAccessibilityTrust final : public AccessibilityTrust {
public:
    bool isProcessTrusted() const override { return true; }
    bool isProcessTrustedWithOptions(bool) override { return true; }
};

}  // namespace qm
