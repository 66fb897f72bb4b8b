#include "platform/linux/accessibility/AtSpiFocusTracker.h"

#include <vector>

#include <unistd.h>

#include <atspi/atspi.h>

#include "platform/linux/GLibOwned.h"
#include "platform/linux/accessibility/AtSpiElementTable.h"
#include "platform/linux/accessibility/AtSpiInterfaces.h"

namespace qm {
namespace {

constexpr int maximumWalk = 4000;
constexpr int maximumDepth = 60;

using AtSpiInterfaces::hasState;

bool isGone(AtspiAccessible* accessible)
{
    return accessible == nullptr || hasState(accessible, ATSPI_STATE_DEFUNCT);
}

// Known without a call: libatspi lets go of an application's connection,
// and its objects of the application, when it leaves the bus.
bool leftTheBus(AtspiAccessible* accessible)
{
    return accessible != nullptr &&
           (accessible->parent.app == nullptr || accessible->parent.app->bus == nullptr);
}

}  // namespace

bool AtSpiFocusTracker::focusChanged(AtspiAccessible* source, bool gained)
{
    const std::uint64_t token = table_.tokenOf(source);
    // A focus-in heard after its application left the bus (one closing as
    // another opens, its last events delivered late on a busy machine)
    // names nothing that has the keyboard; taken, it would hide the field
    // that does from the container checks below. The bus knows at once, and
    // the answer is kept for a live application.
    if (gained && token != focused_ && table_.pidOf(source) == 0) {
        return false;
    }
    if (gained && token != focused_) {
        if (const std::uint64_t kept = fieldKeptFrom(source); kept != 0) {
            const bool changed = kept != focused_;
            focused_ = kept;
            lost_ = 0;
            return changed;
        }
    }
    if (gained) {
        const bool changed = token != focused_;
        focused_ = token;
        lost_ = 0;
        return changed;
    }
    if (token == focused_) {
        lost_ = focused_;
        lostAt_ = std::chrono::steady_clock::now();
        focused_ = 0;
        return true;
    }
    return false;
}

std::uint64_t AtSpiFocusTracker::fieldKeptFrom(AtspiAccessible* source) const
{
    // The field that had the focus until the grab took the window's
    // activation with it is the one in question as much as a focused one.
    const bool recentlyLost = lost_ != 0 && std::chrono::steady_clock::now() - lostAt_ < lostFocusGrace;
    const std::uint64_t candidate = focused_ != 0 ? focused_ : recentlyLost ? lost_ : 0;
    AtspiAccessible* field = table_.accessibleOf(candidate);
    // Only a container's focus-in in the field's own application is in
    // question; anything else asks the application nothing.
    if (field == nullptr || field->parent.app != source->parent.app ||
        hasState(source, ATSPI_STATE_EDITABLE)) {
        return 0;
    }
    return hasState(field, ATSPI_STATE_EDITABLE) && hasState(field, ATSPI_STATE_FOCUSED) ? candidate : 0;
}

bool AtSpiFocusTracker::windowActivated(AtspiAccessible* window, bool focusFollows)
{
    activeWindow_ = table_.tokenOf(window);
    if (focusFollows) {
        return false;
    }
    AtspiAccessible* current = table_.accessibleOf(focused_);
    if (current != nullptr && current->parent.app == window->parent.app && !isGone(current) &&
        hasState(current, ATSPI_STATE_FOCUSED)) {
        return false;
    }
    const std::uint64_t found = table_.tokenOf(findFocusedIn(window));
    if (found == 0 || found == focused_) {
        return false;
    }
    focused_ = found;
    return true;
}

void AtSpiFocusTracker::ownWindowActivated(AtspiAccessible* window)
{
    activeWindow_ = table_.tokenOf(window);
    focused_ = activeWindow_;
    lost_ = 0;
}

void AtSpiFocusTracker::windowDeactivated(AtspiAccessible* window)
{
    if (table_.tokenOf(window) == activeWindow_) {
        activeWindow_ = 0;
    }
    // The focus left that application with its window, even where the
    // application that got it says nothing (Qt, at times).
    AtspiAccessible* current = table_.accessibleOf(focused_);
    if (current != nullptr && current->parent.app == window->parent.app) {
        lost_ = focused_;
        lostAt_ = std::chrono::steady_clock::now();
        focused_ = 0;
    }
}

bool AtSpiFocusTracker::applicationLeft()
{
    if (leftTheBus(table_.accessibleOf(lost_))) {
        lost_ = 0;
    }
    const bool focusLeft = leftTheBus(table_.accessibleOf(focused_));
    const bool windowLeft = leftTheBus(table_.accessibleOf(activeWindow_));
    if (!focusLeft && !windowLeft) {
        return false;
    }
    const std::uint64_t before = focused_;
    if (focusLeft) {
        focused_ = 0;
    }
    if (windowLeft) {
        activeWindow_ = 0;
    }
    scanDesktop();
    return focused_ != before;
}

void AtSpiFocusTracker::scanDesktop()
{
    const auto desktop = GObjectRef<AtspiAccessible>::adopt(atspi_get_desktop(0));
    const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        const auto app = GObjectRef<AtspiAccessible>::adopt(
            atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!app || table_.pidOf(app.get()) == static_cast<std::int32_t>(getpid())) {
            continue;
        }
        if (AtspiAccessible* window = activeWindowOf(app.get())) {
            windowActivated(window);
        }
    }
}

AtspiAccessible* AtSpiFocusTracker::focused()
{
    // The events keep it current; asking the element's state here would
    // wait on an application that may not answer.
    if (AtspiAccessible* current = table_.accessibleOf(focused_)) {
        return current;
    }
    const auto now = std::chrono::steady_clock::now();
    if (lost_ != 0 && now - lostAt_ < lostFocusGrace) {
        // Our own window losing the focus to another application's (which
        // Qt does not announce) leaves nothing to hold on to.
        AtspiAccessible* recent = table_.accessibleOf(lost_);
        if (recent != nullptr && table_.pidOf(recent) != static_cast<std::int32_t>(getpid())) {
            return recent;
        }
    }
    // No window is known active: look for one, not more often than needed.
    if (activeWindow_ == 0 && now - scannedAt_ >= rescanInterval) {
        scannedAt_ = now;
        scanDesktop();
        if (AtspiAccessible* found = table_.accessibleOf(focused_)) {
            return found;
        }
    }
    if (AtspiAccessible* window = activeWindow()) {
        focused_ = table_.tokenOf(findFocusedIn(window));
    }
    return table_.accessibleOf(focused_);
}

AtspiAccessible* AtSpiFocusTracker::tracked() const
{
    return table_.accessibleOf(focused_);
}

AtspiAccessible* AtSpiFocusTracker::activeWindow()
{
    return table_.accessibleOf(activeWindow_);
}

AtspiAccessible* AtSpiFocusTracker::activeWindowOf(AtspiAccessible* application)
{
    const gint count = atspi_accessible_get_child_count(application, nullptr);
    for (gint i = 0; i < count; ++i) {
        const auto window =
            GObjectRef<AtspiAccessible>::adopt(atspi_accessible_get_child_at_index(application, i, nullptr));
        if (window && hasState(window.get(), ATSPI_STATE_ACTIVE)) {
            return table_.accessibleOf(table_.tokenOf(window.get()));
        }
    }
    return nullptr;
}

AtspiAccessible* AtSpiFocusTracker::adoptFieldOf(AtspiAccessible* application,
                                                 std::chrono::milliseconds budget)
{
    const auto deadline = std::chrono::steady_clock::now() + budget;
    AtspiAccessible* active = activeWindowOf(application);
    std::vector<AtspiAccessible*> windows;
    if (active != nullptr) {
        windows.push_back(active);
    }
    const gint count = atspi_accessible_get_child_count(application, nullptr);
    for (gint i = 0; i < count; ++i) {
        if (const auto window = GObjectRef<AtspiAccessible>::adopt(
                atspi_accessible_get_child_at_index(application, i, nullptr))) {
            if (AtspiAccessible* kept = table_.accessibleOf(table_.tokenOf(window.get())); kept != active) {
                windows.push_back(kept);
            }
        }
    }
    for (AtspiAccessible* window : windows) {
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        AtspiAccessible* found = findFocusedIn(window, deadline, true);
        if (found == nullptr) {
            continue;
        }
        focused_ = table_.tokenOf(found);
        lost_ = 0;
        return found;
    }
    return nullptr;
}

AtspiAccessible* AtSpiFocusTracker::findFocusedIn(AtspiAccessible* root,
                                                  std::chrono::steady_clock::time_point deadline,
                                                  bool editableOnly)
{
    struct Step {
        GObjectRef<AtspiAccessible> accessible;
        int depth;
    };
    std::vector<Step> stack;
    stack.push_back({GObjectRef<AtspiAccessible>::share(root), 0});
    int visited = 0;
    while (!stack.empty() && visited++ < maximumWalk && std::chrono::steady_clock::now() < deadline) {
        const Step step = std::move(stack.back());
        stack.pop_back();
        AtspiAccessible* accessible = step.accessible.get();
        const auto states = GObjectRef<AtspiStateSet>::adopt(atspi_accessible_get_state_set(accessible));
        const bool focused = states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED) &&
                             (!editableOnly || atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE));
        if (focused) {
            return table_.accessibleOf(table_.tokenOf(accessible));
        }
        // Hidden parts of a window (other tabs, closed menus) hold no focus.
        const bool showing =
            !states || atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING) || step.depth == 0;
        if (showing && step.depth < maximumDepth) {
            const gint count = atspi_accessible_get_child_count(accessible, nullptr);
            for (gint i = count - 1; i >= 0; --i) {
                if (auto child = GObjectRef<AtspiAccessible>::adopt(
                        atspi_accessible_get_child_at_index(accessible, i, nullptr))) {
                    stack.push_back({std::move(child), step.depth + 1});
                }
            }
        }
    }
    return nullptr;
}

}  // namespace qm
