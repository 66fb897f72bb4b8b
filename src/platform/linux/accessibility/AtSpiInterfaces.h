#pragma once

#include <atspi/atspi.h>

#include "platform/linux/GLibOwned.h"

// Which of the bus's interfaces an object offers, from the list libatspi keeps
// for it (no call to the application once the object is known).
namespace qm::AtSpiInterfaces {

template <class Interface> bool offered(Interface* (*get)(AtspiAccessible*), AtspiAccessible* accessible)
{
    return static_cast<bool>(GObjectRef<Interface>::adopt(get(accessible)));
}

inline bool isText(AtspiAccessible* accessible)
{
    return offered(&atspi_accessible_get_text_iface, accessible);
}

inline bool isEditableText(AtspiAccessible* accessible)
{
    return offered(&atspi_accessible_get_editable_text_iface, accessible);
}

inline bool isComponent(AtspiAccessible* accessible)
{
    return offered(&atspi_accessible_get_component_iface, accessible);
}

inline bool isDocument(AtspiAccessible* accessible)
{
    return offered(&atspi_accessible_get_document_iface, accessible);
}

// Whether the object is in `state`: unlike the interfaces, one call to its application.
inline bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    const auto states = GObjectRef<AtspiStateSet>::adopt(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

}  // namespace qm::AtSpiInterfaces
