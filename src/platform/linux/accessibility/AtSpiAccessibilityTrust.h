#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/accessibility/AccessibilityTrust.h"

namespace qm {

// Accessibility trust on this desktop: whether the accessibility bus is on
// (org.a11y.Status IsEnabled on the session bus), which is what makes GTK,
// Qt and Chromium applications expose their fields. The switch is asked once
// and then heard of: while Qt's event loop runs, a check asks the bus again
// only after the launcher told of a change, so checks at rest cost nothing.
// The prompt asks the person through `ask` (shown later, on the main loop;
// the check does not wait for it) and turns accessibility on when they agree.
// Any thread.
class AtSpiAccessibilityTrust final : public AccessibilityTrust {
public:
    // Shows the question and later calls the answer with true when the
    // person agreed. Empty: no prompt can be shown.
    using Ask = std::function<void(std::function<void(bool)> answer)>;

    explicit AtSpiAccessibilityTrust(Ask ask = {});

    bool isProcessTrusted() const override;
    bool isProcessTrustedWithOptions(bool prompt) override;

    // Turns the desktop's accessibility on or off; false when the bus refused.
    bool setEnabled(bool enabled) const;

    // The address of the accessibility bus, starting it if the session can;
    // nothing when this session has none.
    static std::optional<std::string> busAddress();

private:
    Ask ask_;
};

}  // namespace qm
