/*
 * Each thread keeps a chain of visits: a constructor makes itself current and remembers the outer
 * visit, and its destructor restores it. Visits must therefore end in the reverse order they
 * began. Only the innermost visit's caches are consulted or filled.
 */
#include "platform/linux/accessibility/AtSpiVisit.h"

namespace qm {

namespace {

thread_local AtSpiVisit* currentVisit = nullptr;

}  // namespace

AtSpiVisit::AtSpiVisit() : outer_(currentVisit)
{
    currentVisit = this;
}

AtSpiVisit::~AtSpiVisit()
{
    currentVisit = outer_;
}

AtSpiVisit* AtSpiVisit::current()
{
    return currentVisit;
}

AtspiRole AtSpiVisit::roleOf(AtspiAccessible* accessible, GError** error)
{
    AtSpiVisit* visit = currentVisit;
    if (visit != nullptr) {
        if (const auto known = visit->roles_.find(accessible); known != visit->roles_.end()) {
            return known->second;
        }
    }
    const AtspiRole role = atspi_accessible_get_role(accessible, error);
    // A role the application did not give (an error, a timeout) is asked again.
    if (visit != nullptr && (error == nullptr || *error == nullptr) && role != ATSPI_ROLE_INVALID) {
        visit->roles_.emplace(accessible, role);
    }
    return role;
}

const AtSpiVisit::Text* AtSpiVisit::text(AtspiAccessible* accessible) const
{
    const auto known = texts_.find(accessible);
    return known != texts_.end() ? &known->second : nullptr;
}

void AtSpiVisit::keepText(AtspiAccessible* accessible, Text text)
{
    // A later read of the same element replaces the text kept before.
    texts_.insert_or_assign(accessible, std::move(text));
}

}  // namespace qm
