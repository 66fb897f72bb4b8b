/*
 * Sets attributes of another application's element. Focus goes straight to the Component
 * interface. The three text attributes first read the field through AtSpiTextField, then set its
 * selection, replace its whole value, or replace its current selection with new text. settable
 * answers for the same attributes from the element's interfaces and states.
 */
#include "platform/linux/accessibility/AtSpiElementWriter.h"

#include <atspi/atspi.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/accessibility/AtSpiError.h"
#include "platform/linux/accessibility/AtSpiInterfaces.h"
#include "platform/linux/accessibility/AtSpiTextField.h"

namespace qm::AtSpiElementWriter {

namespace {

using AtSpiInterfaces::hasState;

AXError writeFocused(AtspiAccessible* accessible, const AXValue& value)
{
    const auto flag = value.asBool();
    // A value that is not a boolean is refused.
    if (!flag) {
        return AXError::illegalArgument;
    }
    // Setting focus to false asks nothing of the bus and reports success.
    if (!*flag) {
        return AXError::success;
    }
    if (!AtSpiInterfaces::isComponent(accessible)) {
        return AXError::attributeUnsupported;
    }
    GError* error = nullptr;
    const gboolean done = atspi_component_grab_focus(ATSPI_COMPONENT(accessible), &error);
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    // The call can return without an error and still decline, which counts as a plain failure.
    return done ? AXError::success : AXError::failure;
}

}  // namespace

AXError write(AtspiAccessible* accessible, AtSpiElementTable& table, std::string_view attribute,
              const AXValue& value, std::chrono::milliseconds settle, SyntheticEventPoster* keys,
              std::uint64_t keyWindow)
{
    if (attribute == AXAttribute::focused) {
        return writeFocused(accessible, value);
    }
    const bool textEdit = attribute == AXAttribute::value || attribute == AXAttribute::selectedTextRange ||
                          attribute == AXAttribute::selectedText;
    // Any other attribute cannot be set here.
    if (!textEdit) {
        return AXError::attributeUnsupported;
    }
    AtSpiTextField field(accessible, table);
    // The field is read before any edit, and if that read fails the write ends with the read's
    // error.
    if (const AXError failed = field.read(); failed != AXError::success) {
        return failed;
    }
    if (attribute == AXAttribute::selectedTextRange) {
        const auto range = value.asRange();
        if (!range) {
            return AXError::illegalArgument;
        }
        return field.setSelection(*range);
    }
    const auto text = value.asString();
    if (!text) {
        return AXError::illegalArgument;
    }
    if (attribute == AXAttribute::value) {
        return field.setValue(*text);
    }
    // The current selection of the field just read is the range the new text replaces. Only this
    // edit is given the settle time, the key poster and the key window.
    AXTextRange selected;
    if (const AXError failed = field.selection(selected); failed != AXError::success) {
        return failed;
    }
    return field.replace(selected, *text, settle, keys, keyWindow);
}

std::optional<bool> settable(AtspiAccessible* accessible, std::string_view attribute)
{
    if (attribute == AXAttribute::focused) {
        // Focus is settable on any element that reports itself focusable, whatever its interfaces.
        return hasState(accessible, ATSPI_STATE_FOCUSABLE);
    }
    const bool text = AtSpiInterfaces::isText(accessible);
    if (attribute == AXAttribute::selectedTextRange && text) {
        // A selection can be set on any text, including text that cannot be edited.
        return true;
    }
    if ((attribute == AXAttribute::value || attribute == AXAttribute::selectedText) && text) {
        return AtSpiInterfaces::isEditableText(accessible) && hasState(accessible, ATSPI_STATE_EDITABLE);
    }
    // Nothing is returned for other attributes, or for text attributes of an element without Text.
    return std::nullopt;
}

}  // namespace qm::AtSpiElementWriter
