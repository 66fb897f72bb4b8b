/*
 * Maps the bus's objects to numeric tokens and caches what is learnt per application, keyed by the
 * application's bus name. tokenOf hands out tokens and keeps a reference to each object, so
 * accessibleOf can give the object back. Once the map reaches a size limit, it drops the objects
 * of applications that have left. pidOf, knownUnit, learnUnit and toolkitUnit share one record per
 * bus name. applicationOf caches the token of each process's application object and searches the
 * desktop again when that object is gone.
 */
#include "platform/linux/accessibility/AtSpiElementTable.h"

#include <atspi/atspi.h>

namespace qm {

std::string AtSpiElementTable::busName(AtspiAccessible* accessible)
{
    const AtspiApplication* app = accessible->parent.app;
    // Objects whose application is unknown all get the empty name, so they share a single
    // per-application record.
    return app && app->bus_name ? app->bus_name : "";
}

std::uint64_t AtSpiElementTable::tokenOf(AtspiAccessible* accessible)
{
    if (accessible == nullptr) {
        return 0;
    }
    // The same object always gets the same token, which is what makes two reads of one field give
    // equal elements.
    if (const auto found = tokens_.find(accessible); found != tokens_.end()) {
        return found->second;
    }
    // Pruning runs before an insert, and only at the limit. If every application is still on the
    // bus, nothing is removed and the map grows past 4096.
    if (tokens_.size() >= pruneAbove) {
        prune();
    }
    // Tokens start at 2, after systemWideToken (1), and 0 stays for null. Tokens are never reused,
    // so a pruned token names nothing rather than another object.
    const std::uint64_t token = next_++;
    tokens_.emplace(accessible, token);
    objects_.emplace(token, GObjectRef<AtspiAccessible>::share(accessible));
    return token;
}

void AtSpiElementTable::prune()
{
    // Objects of applications that left the bus: libatspi drops an
    // application's connection when it goes, which is known without a call.
    for (auto it = tokens_.begin(); it != tokens_.end();) {
        const AtspiApplication* app = it->first->parent.app;
        // An application with no connection has left. Its object and its token are erased from
        // both maps together so the maps stay in step.
        if (app == nullptr || app->bus == nullptr) {
            objects_.erase(it->second);
            it = tokens_.erase(it);
        } else {
            ++it;
        }
    }
}

AtspiAccessible* AtSpiElementTable::accessibleOf(std::uint64_t token) const
{
    const auto found = objects_.find(token);
    return found == objects_.end() ? nullptr : found->second.get();
}

std::int32_t AtSpiElementTable::pidOf(AtspiAccessible* accessible)
{
    Application& app = applications_[busName(accessible)];
    // A pid of 0 means not yet known, so a failed ask is repeated on the next call. A pid once
    // learnt is kept for that bus name.
    if (app.pid == 0) {
        GOwned<GError> error;
        app.pid = static_cast<std::int32_t>(atspi_accessible_get_process_id(accessible, outPtr(error)));
        if (error) {
            // Whatever the call returned alongside an error is discarded.
            app.pid = 0;
        }
    }
    return app.pid;
}

AtspiAccessible* AtSpiElementTable::applicationOf(std::int32_t pid)
{
    // For an unseen pid, operator[] inserts token 0, which names no object, so the desktop search
    // below runs.
    if (AtspiAccessible* known = accessibleOf(applicationTokens_[pid])) {
        const auto states = GObjectRef<AtspiStateSet>::adopt(atspi_accessible_get_state_set(known));
        // A defunct application object, or one whose states cannot be read, is not returned, and
        // the desktop is searched again.
        if (states && !atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT)) {
            return known;
        }
    }
    const auto desktop = GObjectRef<AtspiAccessible>::adopt(atspi_get_desktop(0));
    const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    // Each child of the desktop is an application. The first whose process matches is cached and
    // returned; children that fail to load are skipped.
    for (gint i = 0; i < count; ++i) {
        const auto app = GObjectRef<AtspiAccessible>::adopt(
            atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (app && pidOf(app.get()) == pid) {
            applicationTokens_[pid] = tokenOf(app.get());
            return accessibleOf(applicationTokens_[pid]);
        }
    }
    return nullptr;
}

std::optional<AtSpiOffsetUnit> AtSpiElementTable::knownUnit(AtspiAccessible* accessible) const
{
    const auto found = applications_.find(busName(accessible));
    // Returns nothing until learnUnit has recorded a unit for this bus name.
    return found == applications_.end() ? std::nullopt : found->second.unit;
}

void AtSpiElementTable::learnUnit(AtspiAccessible* accessible, AtSpiOffsetUnit unit)
{
    applications_[busName(accessible)].unit = unit;
}

std::optional<AtSpiOffsetUnit> AtSpiElementTable::toolkitUnit(AtspiAccessible* accessible)
{
    Application& app = applications_[busName(accessible)];
    // The toolkit is asked once per application. An error clears the flag so that a later call
    // asks again, while an answer with no name leaves the unit unknown for good.
    if (!app.toolkitAsked) {
        app.toolkitAsked = true;
        // The name is a property of the application's root object only.
        GOwned<GError> error;
        // The root object libatspi already holds is used when there is one. Otherwise it is
        // fetched, and if that fetch fails the name is not asked for.
        const auto root = accessible->parent.app && accessible->parent.app->root
                              ? GObjectRef<AtspiAccessible>::share(accessible->parent.app->root)
                              : GObjectRef<AtspiAccessible>::adopt(
                                    atspi_accessible_get_application(accessible, outPtr(error)));
        const GOwned<char> name(root && !error ? atspi_accessible_get_toolkit_name(root.get(), outPtr(error))
                                               : nullptr);
        if (error) {
            app.toolkitAsked = false;
        } else if (name) {
            // The name is compared without regard to case, so "Qt" and "QT" both give utf16; every
            // other name gives codePoint.
            app.toolkitUnit = g_ascii_strcasecmp(name.get(), "qt") == 0 ? AtSpiOffsetUnit::utf16
                                                                        : AtSpiOffsetUnit::codePoint;
        }
    }
    return app.toolkitUnit;
}

}  // namespace qm
