/*
 * Reads a web page's address by asking the Document interface for a document attribute under one
 * name and then another.
 */
#include "platform/linux/accessibility/AtSpiDocumentReaders.h"

#include <string>

#include <atspi/atspi.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/accessibility/AtSpiError.h"
#include "platform/linux/accessibility/AtSpiInterfaces.h"
#include "platform/linux/accessibility/AtSpiReadContext.h"
#include "platform/linux/accessibility/AtSpiStrings.h"

namespace qm::AtSpiDocumentReaders {

namespace {

AXError readUrl(const AtSpiReadContext& context, AXValue& value)
{
    // Only a web document that has the Document interface is asked; any other element answers
    // unsupported.
    if (context.role != ATSPI_ROLE_DOCUMENT_WEB || !AtSpiInterfaces::isDocument(context.accessible)) {
        return AXError::attributeUnsupported;
    }
    GError* error = nullptr;
    // The names are tried in turn and the first non-empty value wins. takeAtSpiError resets
    // `error`, so the same variable serves both calls. Any error except a timeout counts as that
    // name giving no address.
    for (const char* name : {"DocURL", "URI"}) {
        std::string url = AtSpiStrings::take(atspi_document_get_document_attribute_value(
            ATSPI_DOCUMENT(context.accessible), const_cast<gchar*>(name), &error));
        if (const AXError failed = takeAtSpiError(error); failed == AXError::cannotComplete) {
            return failed;
        }
        if (!url.empty()) {
            value = AXValue::url(std::move(url));
            return AXError::success;
        }
    }
    // Neither name gave an address.
    return AXError::noValue;
}

constexpr AtSpiElementAttributeReader table[] = {
    {AXAttribute::url, &readUrl},
};

}  // namespace

std::span<const AtSpiElementAttributeReader> readers()
{
    return table;
}

}  // namespace qm::AtSpiDocumentReaders
