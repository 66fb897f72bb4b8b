/*
 * Gives every element one shared backend that reaches nothing, so elements differ only by pid.
 * Each query fails with cannotComplete, except that asking the system-wide element (pid 0) for the
 * focused element or application answers noValue. Observers are never created, and only setting a
 * non-negative messaging timeout succeeds.
 */
#include "platform/linux/accessibility/UnreachableAccessibility.h"

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXElementBackend.h"

namespace qm {

namespace {

class UnreachableBackend final : public AXElementBackend {
public:
    AXError copyAttributeValue(const AXUIElement& element, std::string_view attribute, AXValue&) override
    {
        const bool asksForFocus =
            attribute == AXAttribute::focusedUIElement || attribute == AXAttribute::focusedApplication;
        // Pid 0 is the system-wide element made below, where a missing focus reads as no focus
        // rather than a failed call. An application element with pid 1234 asking for
        // focusedUIElement still gets cannotComplete.
        return element.pid() == 0 && asksForFocus ? AXError::noValue : AXError::cannotComplete;
    }
    AXError setAttributeValue(const AXUIElement&, std::string_view, const AXValue&) override
    {
        return AXError::cannotComplete;
    }
    AXError isAttributeSettable(const AXUIElement&, std::string_view, bool&) override
    {
        return AXError::cannotComplete;
    }
    AXError copyParameterizedAttributeValue(const AXUIElement&, std::string_view, const AXValue&,
                                            AXValue&) override
    {
        return AXError::cannotComplete;
    }
    AXError setMessagingTimeout(const AXUIElement&, float seconds) override
    {
        return seconds < 0 ? AXError::illegalArgument : AXError::success;
    }
};

}  // namespace

UnreachableAccessibility::UnreachableAccessibility() : backend_(std::make_shared<UnreachableBackend>()) {}

AXUIElement UnreachableAccessibility::systemWideElement()
{
    return AXUIElement(backend_, 0, 0);
}

AXUIElement UnreachableAccessibility::applicationElement(std::int32_t pid)
{
    return AXUIElement(backend_, pid, 0);
}

AXError UnreachableAccessibility::createObserver(std::int32_t, AXObserver::Callback,
                                                 std::shared_ptr<AXObserver>&)
{
    return AXError::cannotComplete;
}

}  // namespace qm
