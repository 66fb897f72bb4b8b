#pragma once

#include <string_view>

#include "platform/accessibility/AXError.h"

typedef struct _AtspiAccessible AtspiAccessible;

namespace qm {

class AXValue;
class AtSpiElementTable;
struct AtSpiReadContext;

// The attributes of a text element, from the bus's Text interface. A password
// field's text is never asked for: its value reads as one "•" per character
// and its selected text as empty.
namespace AtSpiTextReaders {

// `attribute` of an element with a text role or editable text.
AXError read(const AtSpiReadContext& context, bool secure, std::string_view attribute, AXValue& value);
// A label's value is its text, as the platform's static texts have (Qt's
// labels have no text interface, only their name).
AXError readLabelValue(const AtSpiReadContext& context, AXValue& value);
// The text or the screen rectangle of the range `parameter`; a password
// field's text reads as bullets without being asked for.
AXError readForRange(AtspiAccessible* accessible, AtSpiElementTable& table, std::string_view attribute,
                     const AXValue& parameter, AXValue& value);

}  // namespace AtSpiTextReaders

}  // namespace qm
