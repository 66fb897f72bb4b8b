/*
 * Answers attribute queries for an application element by looking the attribute name up in a fixed
 * table of reader functions and running the match with the application context. Some readers give
 * constant answers. readTitle and readWindows ask the bus about the application's root object. The
 * focus readers combine the focus tracker with the element table's pid lookup. A name not in the
 * table gives attributeUnsupported; a listed attribute the application has no answer for gives
 * noValue.
 */
#include "platform/linux/accessibility/AtSpiApplicationReaders.h"

#include <algorithm>
#include <string>
#include <vector>

#include <atspi/atspi.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXRole.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/GLibOwned.h"
#include "platform/linux/accessibility/AtSpiApplicationContext.h"
#include "platform/linux/accessibility/AtSpiElementTable.h"
#include "platform/linux/accessibility/AtSpiError.h"
#include "platform/linux/accessibility/AtSpiFocusTracker.h"
#include "platform/linux/accessibility/AtSpiStrings.h"

namespace qm::AtSpiApplicationReaders {

namespace {

using Reader = AtSpiAttributeReader<AtSpiApplicationContext>;

AXError readRole(const AtSpiApplicationContext&, AXValue& value)
{
    value = AXValue::string(std::string(AXRole::application));
    return AXError::success;
}

AXError readRoleDescription(const AtSpiApplicationContext&, AXValue& value)
{
    value = AXValue::string("application");
    return AXError::success;
}

AXError readTitle(const AtSpiApplicationContext& context, AXValue& value)
{
    GError* error = nullptr;
    // The name is taken into a std::string before the error is looked at, so the returned buffer
    // is released on both paths.
    std::string name = AtSpiStrings::take(atspi_accessible_get_name(context.app, &error));
    // takeAtSpiError consumes the GError; any bus failure is returned as is and the name is
    // dropped.
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    return AtSpiStrings::optional(std::move(name), value);
}

// Used for attributes an application lists but has no value for, so they read as supported but
// empty (noValue) rather than attributeUnsupported.
AXError readNothing(const AtSpiApplicationContext&, AXValue&)
{
    return AXError::noValue;
}

AXError readWindows(const AtSpiApplicationContext& context, AXValue& value)
{
    GError* error = nullptr;
    std::vector<AXUIElement> elements;
    // Only the count's error is checked; a child that cannot be fetched is skipped. For example, a
    // count of 3 with one null child gives two windows, still success.
    const gint count = atspi_accessible_get_child_count(context.app, &error);
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    for (gint i = 0; i < count; ++i) {
        // adopt takes over the reference the call returns, which is released at the end of each
        // iteration, after elementFor has used the pointer.
        if (const auto child = GObjectRef<AtspiAccessible>::adopt(
                atspi_accessible_get_child_at_index(context.app, i, nullptr))) {
            // Every top-level child of an application is one of its windows.
            elements.push_back(context.elementFor(child.get()));
        }
    }
    value = AXValue::elements(std::move(elements));
    return AXError::success;
}

AXError readFocusedWindow(const AtSpiApplicationContext& context, AXValue& value)
{
    // No active window known for this application gives noValue.
    AtspiAccessible* window = context.focus.activeWindowOf(context.app);
    if (window == nullptr) {
        return AXError::noValue;
    }
    value = AXValue::element(context.elementFor(window));
    return AXError::success;
}

AXError readFocusedElement(const AtSpiApplicationContext& context, AXValue& value)
{
    AtspiAccessible* focused = context.focus.focused();
    // The tracked focus is used only if it belongs to this process; otherwise the active window is
    // searched. For example, focus in pid 200 while context.pid is 100 means a search in
    // application 100's active window.
    if (focused == nullptr || context.table.pidOf(focused) != context.pid) {
        AtspiAccessible* window = context.focus.activeWindowOf(context.app);
        focused = window ? context.focus.findFocusedIn(window) : nullptr;
    }
    if (focused == nullptr) {
        return AXError::noValue;
    }
    value = AXValue::element(context.elementFor(focused));
    return AXError::success;
}

AXError readFrontmost(const AtSpiApplicationContext& context, AXValue& value)
{
    AtspiAccessible* window = context.focus.activeWindow();
    // True only when the desktop-wide active window belongs to this pid; no active window gives
    // false, still success.
    value = AXValue::boolean(window != nullptr && context.table.pidOf(window) == context.pid);
    return AXError::success;
}

AXError readAccessibilityOn(const AtSpiApplicationContext&, AXValue& value)
{
    // Trusted means the desktop's accessibility is on, for every application.
    value = AXValue::boolean(true);
    return AXError::success;
}

// std::ranges::find returns the first entry with a given name, so each attribute should appear
// once; children and windows share one reader.
constexpr Reader table[] = {
    {AXAttribute::role, &readRole},
    {AXAttribute::roleDescription, &readRoleDescription},
    {AXAttribute::title, &readTitle},
    {AXAttribute::subrole, &readNothing},
    {AXAttribute::identifier, &readNothing},
    {AXAttribute::description, &readNothing},
    {AXAttribute::parent, &readNothing},
    {AXAttribute::children, &readWindows},
    {AXAttribute::windows, &readWindows},
    {AXAttribute::focusedWindow, &readFocusedWindow},
    {AXAttribute::focusedUIElement, &readFocusedElement},
    {AXAttribute::frontmost, &readFrontmost},
    {AXAttribute::manualAccessibility, &readAccessibilityOn},
    {AXAttribute::enhancedUserInterface, &readAccessibilityOn},
};

}  // namespace

AXError read(const AtSpiApplicationContext& context, std::string_view attribute, AXValue& value)
{
    // Linear search, comparing each entry's attribute with `attribute` through the member
    // projection.
    const auto* found = std::ranges::find(table, attribute, &Reader::attribute);
    if (found == std::end(table)) {
        return AXError::attributeUnsupported;
    }
    return found->read(context, value);
}

}  // namespace qm::AtSpiApplicationReaders
