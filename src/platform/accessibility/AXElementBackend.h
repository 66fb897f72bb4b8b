#pragma once

#include <string>
#include <string_view>
#include <vector>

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
    struct AttributeRead {
        AXError error = AXError::failure;
        AXValue value;
    };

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
    // Several attributes read together, each answer as copyAttributeValue
    // gives it, in order into `values` (one per attribute). A backend that
    // answers on a thread of its own reads them all in one visit there.
    virtual void copyAttributeValues(const AXUIElement& element,
                                     const std::vector<std::string_view>& attributes,
                                     std::vector<AttributeRead>& values)
    {
        values.clear();
        for (const std::string_view attribute : attributes) {
            AttributeRead read;
            read.error = copyAttributeValue(element, attribute, read.value);
            values.push_back(std::move(read));
        }
    }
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
