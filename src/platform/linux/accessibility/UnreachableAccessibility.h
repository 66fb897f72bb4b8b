#pragma once

#include <memory>

#include "platform/accessibility/Accessibility.h"

namespace qm {

class AXElementBackend;

// Accessibility in an X11 session without an accessibility bus: no other
// application's element can be reached. The system-wide element has no
// focused element, and every call on any element fails as a call to an
// application that does not answer, so that the capture road takes its
// fallbacks (Delete keys for the trigger, the pointer for the overlay)
// rather than reading some field the person is not typing in.
class UnreachableAccessibility final : public Accessibility {
public:
    UnreachableAccessibility();

    AXUIElement systemWideElement() override;
    AXUIElement applicationElement(std::int32_t pid) override;
    AXError createObserver(std::int32_t pid, AXObserver::Callback callback,
                           std::shared_ptr<AXObserver>& observer) override;

private:
    std::shared_ptr<AXElementBackend> backend_;
};

}  // namespace qm
