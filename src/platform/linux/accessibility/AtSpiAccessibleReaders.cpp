#include "platform/linux/accessibility/AtSpiAccessibleReaders.h"

#include <string>
#include <vector>

#include <atspi/atspi.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/GLibOwned.h"
#include "platform/linux/accessibility/AtSpiError.h"
#include "platform/linux/accessibility/AtSpiInterfaces.h"
#include "platform/linux/accessibility/AtSpiReadContext.h"
#include "platform/linux/accessibility/AtSpiRoles.h"
#include "platform/linux/accessibility/AtSpiStrings.h"

namespace qm::AtSpiAccessibleReaders {

namespace {

using AtSpiInterfaces::hasState;

AtSpiRoles rolesOf(const AtSpiReadContext& context)
{
    AtSpiRoles roles = AtSpiRoles::of(context.role, hasState(context.accessible, ATSPI_STATE_MULTI_LINE));
    if (!AtSpiRoles::isWindow(context.role) && !AtSpiRoles::isText(context.role)) {
        // A top-level element of an application is a window whatever its
        // role (Qt's plain-widget windows are fillers).
        const auto parent =
            GObjectRef<AtspiAccessible>::adopt(atspi_accessible_get_parent(context.accessible, nullptr));
        if (parent && atspi_accessible_get_role(parent.get(), nullptr) == ATSPI_ROLE_APPLICATION) {
            roles = AtSpiRoles::of(ATSPI_ROLE_FRAME, false);
        }
    }
    return roles;
}

AXError readRole(const AtSpiReadContext& context, AXValue& value)
{
    value = AXValue::string(rolesOf(context).role);
    return AXError::success;
}

AXError readSubrole(const AtSpiReadContext& context, AXValue& value)
{
    return AtSpiStrings::optional(rolesOf(context).subrole, value);
}

// A string the Accessible interface gives, or no value when it is empty.
template <gchar* (*get)(AtspiAccessible*, GError**)>
AXError readString(const AtSpiReadContext& context, AXValue& value)
{
    GError* error = nullptr;
    std::string text = AtSpiStrings::take(get(context.accessible, &error));
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    return AtSpiStrings::optional(std::move(text), value);
}

AXError readParent(const AtSpiReadContext& context, AXValue& value)
{
    GError* error = nullptr;
    const auto parent =
        GObjectRef<AtspiAccessible>::adopt(atspi_accessible_get_parent(context.accessible, &error));
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    if (!parent) {
        return AXError::noValue;
    }
    value = AXValue::element(context.elementFor(parent.get()));
    return AXError::success;
}

AXError readChildren(const AtSpiReadContext& context, AXValue& value)
{
    GError* error = nullptr;
    std::vector<AXUIElement> elements;
    const gint count = atspi_accessible_get_child_count(context.accessible, &error);
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    for (gint i = 0; i < count; ++i) {
        if (const auto child = GObjectRef<AtspiAccessible>::adopt(
                atspi_accessible_get_child_at_index(context.accessible, i, nullptr))) {
            elements.push_back(context.elementFor(child.get()));
        }
    }
    value = AXValue::elements(std::move(elements));
    return AXError::success;
}

AXError readWindow(const AtSpiReadContext& context, AXValue& value)
{
    // The nearest window up the tree, else the application's top-level
    // child (a Qt window that is a plain widget has no window role).
    auto at = GObjectRef<AtspiAccessible>::share(context.accessible);
    for (int depth = 0; at && depth < 100; ++depth) {
        if (AtSpiRoles::isWindow(atspi_accessible_get_role(at.get(), nullptr))) {
            value = AXValue::element(context.elementFor(at.get()));
            return AXError::success;
        }
        auto parent = GObjectRef<AtspiAccessible>::adopt(atspi_accessible_get_parent(at.get(), nullptr));
        if (parent && atspi_accessible_get_role(parent.get(), nullptr) == ATSPI_ROLE_APPLICATION) {
            value = AXValue::element(context.elementFor(at.get()));
            return AXError::success;
        }
        at = std::move(parent);
    }
    return AXError::noValue;
}

AXError readFocused(const AtSpiReadContext& context, AXValue& value)
{
    value = AXValue::boolean(hasState(context.accessible, ATSPI_STATE_FOCUSED));
    return AXError::success;
}

AXError readEditable(const AtSpiReadContext& context, AXValue& value)
{
    // A terminal takes typing without saying it is editable.
    value = AXValue::boolean(hasState(context.accessible, ATSPI_STATE_EDITABLE) ||
                             AtSpiRoles::isText(context.role));
    return AXError::success;
}

constexpr AtSpiElementAttributeReader table[] = {
    {AXAttribute::role, &readRole},
    {AXAttribute::subrole, &readSubrole},
    {AXAttribute::roleDescription, &readString<&atspi_accessible_get_localized_role_name>},
    {AXAttribute::title, &readString<&atspi_accessible_get_name>},
    {AXAttribute::description, &readString<&atspi_accessible_get_description>},
    {AXAttribute::identifier, &readString<&atspi_accessible_get_accessible_id>},
    {AXAttribute::parent, &readParent},
    {AXAttribute::children, &readChildren},
    {AXAttribute::window, &readWindow},
    {AXAttribute::focused, &readFocused},
    {AXAttribute::editable, &readEditable},
};

}  // namespace

std::span<const AtSpiElementAttributeReader> readers()
{
    return table;
}

}  // namespace qm::AtSpiAccessibleReaders
