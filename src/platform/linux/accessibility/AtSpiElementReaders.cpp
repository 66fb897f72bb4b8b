/*
 * Picks the reader for an attribute of another application's element. Attributes any element may
 * have are looked up in a map that is built once from the accessible, component and document
 * groups. Other attributes go to the text readers when the element acts as a field. A static text
 * element's value goes to the label reader, and anything else is unsupported.
 */
#include "platform/linux/accessibility/AtSpiElementReaders.h"

#include <span>
#include <unordered_map>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXRole.h"
#include "platform/linux/accessibility/AtSpiAccessibleReaders.h"
#include "platform/linux/accessibility/AtSpiComponentReaders.h"
#include "platform/linux/accessibility/AtSpiDocumentReaders.h"
#include "platform/linux/accessibility/AtSpiInterfaces.h"
#include "platform/linux/accessibility/AtSpiReadContext.h"
#include "platform/linux/accessibility/AtSpiRoles.h"
#include "platform/linux/accessibility/AtSpiTextReaders.h"

namespace qm::AtSpiElementReaders {

namespace {

using Reader = decltype(AtSpiElementAttributeReader::read);

// The attributes any element may have, whatever its role.
const std::unordered_map<std::string_view, Reader>& fixedReaders()
{
    // Built on the first call. emplace keeps the first reader when two groups name the same
    // attribute, so the earlier group in the list wins.
    static const auto readers = [] {
        std::unordered_map<std::string_view, Reader> all;
        for (const auto group : {AtSpiAccessibleReaders::readers(), AtSpiComponentReaders::readers(),
                                 AtSpiDocumentReaders::readers()}) {
            for (const AtSpiElementAttributeReader& reader : group) {
                all.emplace(reader.attribute, reader.read);
            }
        }
        return all;
    }();
    return readers;
}

}  // namespace

AXError read(const AtSpiReadContext& context, std::string_view attribute, AXValue& value)
{
    // The fixed readers are checked first, so an attribute they hold never reaches the text
    // readers, even for a field.
    if (const auto found = fixedReaders().find(attribute); found != fixedReaders().end()) {
        return found->second(context, value);
    }
    // A browser's editable element (contenteditable) is a section or a
    // paragraph whose text has no editable-text interface: its text and
    // caret read as a field's all the same.
    if (AtSpiRoles::isText(context.role) || AtSpiInterfaces::isEditableText(context.accessible) ||
        (AtSpiInterfaces::isText(context.accessible) &&
         AtSpiInterfaces::hasState(context.accessible, ATSPI_STATE_EDITABLE))) {
        // Whether the role is a password field's is passed to the text readers along with the
        // attribute.
        return AtSpiTextReaders::read(context, AtSpiRoles::isSecure(context.role), attribute, value);
    }
    // Only `value` is read this way, and only for an element whose role, mapped with a false
    // second argument, is static text.
    if (attribute == AXAttribute::value && AtSpiRoles::of(context.role, false).role == AXRole::staticText) {
        return AtSpiTextReaders::readLabelValue(context, value);
    }
    return AXError::attributeUnsupported;
}

}  // namespace qm::AtSpiElementReaders
