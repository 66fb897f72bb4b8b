/*
 * Forwards each call on an element reference to the backend that made it, passing the reference
 * itself so the backend can tell the element by its token. A null reference, one without a
 * backend, fails with AXError::illegalArgument before any backend is reached. Hashing mixes the
 * backend's address with the token.
 */
#include "platform/accessibility/AXUIElement.h"

#include <functional>

#include "platform/accessibility/AXElementBackend.h"

namespace qm {

AXUIElement::AXUIElement(std::shared_ptr<AXElementBackend> backend, std::int32_t pid, std::uint64_t token)
    : backend_(std::move(backend)), pid_(pid), token_(token)
{
}

AXError AXUIElement::copyAttributeValue(std::string_view attribute, AXValue& value) const
{
    if (!backend_) {
        return AXError::illegalArgument;
    }
    return backend_->copyAttributeValue(*this, attribute, value);
}

AXError AXUIElement::setAttributeValue(std::string_view attribute, const AXValue& value) const
{
    if (!backend_) {
        return AXError::illegalArgument;
    }
    return backend_->setAttributeValue(*this, attribute, value);
}

void AXUIElement::copyAttributeValues(std::string_view first, AXValue& firstValue, AXError& firstError,
                                      std::string_view second, AXValue& secondValue,
                                      AXError& secondError) const
{
    if (!backend_) {
        firstError = secondError = AXError::illegalArgument;
        return;
    }
    std::vector<AXElementBackend::AttributeRead> values;
    // Asks the backend for both attributes in one call, in order, so answer 0 is `first` and
    // answer 1 is `second`.
    backend_->copyAttributeValues(*this, {first, second}, values);
    // Any answer count other than two marks both reads failed and leaves both values untouched, so
    // the indexing below never runs past the end.
    if (values.size() != 2) {
        firstError = secondError = AXError::failure;
        return;
    }
    firstError = values[0].error;
    firstValue = std::move(values[0].value);
    secondError = values[1].error;
    secondValue = std::move(values[1].value);
}

AXError AXUIElement::replaceRange(const AXTextRange& range, const std::string& text) const
{
    if (!backend_) {
        return AXError::illegalArgument;
    }
    return backend_->replaceRange(*this, range, text);
}

AXError AXUIElement::isAttributeSettable(std::string_view attribute, bool& settable) const
{
    if (!backend_) {
        return AXError::illegalArgument;
    }
    return backend_->isAttributeSettable(*this, attribute, settable);
}

AXError AXUIElement::copyParameterizedAttributeValue(std::string_view attribute, const AXValue& parameter,
                                                     AXValue& value) const
{
    if (!backend_) {
        return AXError::illegalArgument;
    }
    return backend_->copyParameterizedAttributeValue(*this, attribute, parameter, value);
}

AXError AXUIElement::setMessagingTimeout(float seconds) const
{
    if (!backend_) {
        return AXError::illegalArgument;
    }
    // Only negative values are refused here; zero passes through to the backend, which treats it
    // as restoring the default.
    if (seconds < 0) {
        return AXError::illegalArgument;
    }
    return backend_->setMessagingTimeout(*this, seconds);
}

std::size_t AXUIElement::hash() const
{
    const std::size_t a = std::hash<const void*>{}(backend_.get());
    const std::size_t b = std::hash<std::uint64_t>{}(token_);
    // The pid is left out of the hash. This stays consistent with operator==, since references
    // that compare equal share backend and token and so hash alike.
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

}  // namespace qm
