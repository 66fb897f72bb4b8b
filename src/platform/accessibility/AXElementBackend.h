#pragma once

#include <string>
#include <string_view>

#include "platform/accessibility/AXError.h"
#include "platform/accessibility/AXTextRange.h"
#include "platform/accessibility/AXUIElement.h"
#include "platform/accessibility/AXValue.h"

namespace qm {

// What answers the calls made through an AXUIElement: the implementation of
// Accessibility. The element passed in is never null. Implementations are
// called from any thread.
class AXElementBackend {
public:
    virtual ~AXElementBackend() = default;

    virtual AXError copyAttributeValue(const AXUIElement& element, std::string_view attribute,
                                       AXValue& value) = 0;
    virtual AXError setAttributeValue(const AXUIElement& element, std::string_view attribute,
                                      const AXValue& value) = 0;
    virtual AXError isAttributeSettable(const AXUIElement& element, std::string_view attribute,
                                        bool& settable) = 0;
    virtual AXError copyParameterizedAttributeValue(const AXUIElement& element, std::string_view attribute,
                                                    const AXValue& parameter, AXValue& value) = 0;
    virtual AXError setMessagingTimeout(const AXUIElement& element, float seconds) = 0;
    // Replaces `range` (UTF-16 units) of a text element with `text` without
    // selecting it first, and checks the result by reading the text back.
    // Backends without such an edit give AXError::attributeUnsupported; the
    // caller then selects the range and replaces the selected text.
    virtual AXError replaceRange(const AXUIElement& element, const AXTextRange& range,
                                 const std::string& text)
    {
        (void)element;
        (void)range;
        (void)text;
        return AXError::attributeUnsupported;
    }
};

}  // namespace qm
