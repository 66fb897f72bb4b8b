#include "platform/linux/accessibility/AtSpiAccessibleReaders.h"

#include <string>
#include <vector>

#include <atspi/atspi.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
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
        AtspiAccessible* parent = atspi_accessible_get_parent(context.accessible, nullptr);
        if (parent != nullptr) {
            if (atspi_accessible_get_role(parent, nullptr) == ATSPI_ROLE_APPLICATION) {
                roles = AtSpiRoles::of(ATSPI_ROLE_FRAME, false);
            }
            g_object_unref(parent);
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
    AtspiAccessible* parent = atspi_accessible_get_parent(context.accessible, &error);
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    if (parent == nullptr) {
        return AXError::noValue;
    }
    value = AXValue::element(context.elementFor(parent));
    g_object_unref(parent);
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
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(context.accessible, i, nullptr)) {
            elements.push_back(context.elementFor(child));
            g_object_unref(child);
        }
    }
    value = AXValue::elements(std::move(elements));
    return AXError::success;
}

AXError readWindow(const AtSpiReadContext& context, AXValue& value)
{
    // The nearest window up the tree, else the application's top-level
    // child (a Qt window that is a plain widget has no window role).
    auto* at = static_cast<AtspiAccessible*>(g_object_ref(context.accessible));
    AtspiAccessible* window = nullptr;
    for (int depth = 0; at != nullptr && window == nullptr && depth < 100; ++depth) {
        if (AtSpiRoles::isWindow(atspi_accessible_get_role(at, nullptr))) {
            window = at;
            break;
        }
        AtspiAccessible* parent = atspi_accessible_get_parent(at, nullptr);
        if (parent != nullptr && atspi_accessible_get_role(parent, nullptr) == ATSPI_ROLE_APPLICATION) {
            window = at;
            g_object_unref(parent);
            break;
        }
        g_object_unref(at);
        at = parent;
    }
    if (window == nullptr) {
        if (at != nullptr) {
            g_object_unref(at);
        }
        return AXError::noValue;
    }
    value = AXValue::element(context.elementFor(window));
    g_object_unref(window);
    return AXError::success;
}

AXError readFocused(const AtSpiReadContext& context, AXValue& value)
{
    value = AXValue::boolean(hasState(context.accessible, ATSPI_STATE_FOCUSED));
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
};

}  // namespace

std::span<const AtSpiElementAttributeReader> readers()
{
    return table;
}

}  // namespace qm::AtSpiAccessibleReaders
