/*
 * Answers an element's position and size from one bus call for its extents in screen coordinates.
 * Each table entry instantiates readExtents with the function that turns the rectangle into that
 * attribute's value. readers() hands the table to the code that merges the reader groups.
 */
#include "platform/linux/accessibility/AtSpiComponentReaders.h"

#include <atspi/atspi.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/GLibOwned.h"
#include "platform/linux/accessibility/AtSpiError.h"
#include "platform/linux/accessibility/AtSpiInterfaces.h"
#include "platform/linux/accessibility/AtSpiReadContext.h"

namespace qm::AtSpiComponentReaders {

namespace {

// The element's extents in screen coordinates, given to `give` (position or size).
template <AXValue (*give)(const AtspiRect&)>
AXError readExtents(const AtSpiReadContext& context, AXValue& value)
{
    // An element without the Component interface has no place on screen, so the attribute is
    // unsupported instead of a failed call.
    if (!AtSpiInterfaces::isComponent(context.accessible)) {
        return AXError::attributeUnsupported;
    }
    GError* error = nullptr;
    const GMemory<AtspiRect> extents(
        atspi_component_get_extents(ATSPI_COMPONENT(context.accessible), ATSPI_COORD_TYPE_SCREEN, &error));
    // The error is checked first, so on a failed call the rectangle is never read and the call's
    // own error is returned.
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    value = give(*extents);
    return AXError::success;
}

AXValue position(const AtspiRect& extents)
{
    // Integer screen coordinates are widened to double: extents {x=10, y=20, width=300, height=40}
    // give the point (10, 20) here and the size (300, 40) below.
    return AXValue::point(Point{static_cast<double>(extents.x), static_cast<double>(extents.y)});
}

AXValue size(const AtspiRect& extents)
{
    return AXValue::size(Size{static_cast<double>(extents.width), static_cast<double>(extents.height)});
}

constexpr AtSpiElementAttributeReader table[] = {
    {AXAttribute::position, &readExtents<&position>},
    {AXAttribute::size, &readExtents<&size>},
};

}  // namespace

std::span<const AtSpiElementAttributeReader> readers()
{
    return table;
}

}  // namespace qm::AtSpiComponentReaders
