#include "platform/linux/accessibility/AtSpiElementTable.h"

#include <atspi/atspi.h>

namespace qm {

AtSpiElementTable::~AtSpiElementTable()
{
    for (const auto& [accessible, token] : tokens_) {
        g_object_unref(accessible);
    }
}

std::string AtSpiElementTable::busName(AtspiAccessible* accessible)
{
    const AtspiApplication* app = accessible->parent.app;
    return app && app->bus_name ? app->bus_name : "";
}

std::uint64_t AtSpiElementTable::tokenOf(AtspiAccessible* accessible)
{
    if (accessible == nullptr) {
        return 0;
    }
    if (const auto found = tokens_.find(accessible); found != tokens_.end()) {
        return found->second;
    }
    if (tokens_.size() >= pruneAbove) {
        prune();
    }
    const std::uint64_t token = next_++;
    tokens_.emplace(static_cast<AtspiAccessible*>(g_object_ref(accessible)), token);
    objects_.emplace(token, accessible);
    return token;
}

void AtSpiElementTable::prune()
{
    // Objects of applications that left the bus: libatspi drops an
    // application's connection when it goes, which is known without a call.
    for (auto it = tokens_.begin(); it != tokens_.end();) {
        const AtspiApplication* app = it->first->parent.app;
        if (app == nullptr || app->bus == nullptr) {
            objects_.erase(it->second);
            g_object_unref(it->first);
            it = tokens_.erase(it);
        } else {
            ++it;
        }
    }
}

AtspiAccessible* AtSpiElementTable::accessibleOf(std::uint64_t token) const
{
    const auto found = objects_.find(token);
    return found == objects_.end() ? nullptr : found->second;
}

std::int32_t AtSpiElementTable::pidOf(AtspiAccessible* accessible)
{
    Application& app = applications_[busName(accessible)];
    if (app.pid == 0) {
        GError* error = nullptr;
        app.pid = static_cast<std::int32_t>(atspi_accessible_get_process_id(accessible, &error));
        if (error != nullptr) {
            g_clear_error(&error);
            app.pid = 0;
        }
    }
    return app.pid;
}

AtspiAccessible* AtSpiElementTable::applicationOf(std::int32_t pid)
{
    if (AtspiAccessible* known = accessibleOf(applicationTokens_[pid])) {
        AtspiStateSet* states = atspi_accessible_get_state_set(known);
        const bool gone = states == nullptr || atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
        if (states != nullptr) {
            g_object_unref(states);
        }
        if (!gone) {
            return known;
        }
    }
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    AtspiAccessible* result = nullptr;
    for (gint i = 0; i < count && result == nullptr; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app == nullptr) {
            continue;
        }
        if (pidOf(app) == pid) {
            applicationTokens_[pid] = tokenOf(app);
            result = accessibleOf(applicationTokens_[pid]);
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return result;
}

std::optional<AtSpiOffsetUnit> AtSpiElementTable::knownUnit(AtspiAccessible* accessible) const
{
    const auto found = applications_.find(busName(accessible));
    return found == applications_.end() ? std::nullopt : found->second.unit;
}

void AtSpiElementTable::learnUnit(AtspiAccessible* accessible, AtSpiOffsetUnit unit)
{
    applications_[busName(accessible)].unit = unit;
}

std::optional<AtSpiOffsetUnit> AtSpiElementTable::toolkitUnit(AtspiAccessible* accessible)
{
    Application& app = applications_[busName(accessible)];
    if (!app.toolkitAsked) {
        app.toolkitAsked = true;
        // The name is a property of the application's root object only.
        GError* error = nullptr;
        AtspiAccessible* root =
            accessible->parent.app && accessible->parent.app->root
                ? static_cast<AtspiAccessible*>(g_object_ref(accessible->parent.app->root))
                : atspi_accessible_get_application(accessible, &error);
        gchar* name = root && !error ? atspi_accessible_get_toolkit_name(root, &error) : nullptr;
        if (root != nullptr) {
            g_object_unref(root);
        }
        if (error != nullptr) {
            g_clear_error(&error);
            app.toolkitAsked = false;
        } else if (name != nullptr) {
            app.toolkitUnit =
                g_ascii_strcasecmp(name, "qt") == 0 ? AtSpiOffsetUnit::utf16 : AtSpiOffsetUnit::codePoint;
        }
        g_free(name);
    }
    return app.toolkitUnit;
}

}  // namespace qm
