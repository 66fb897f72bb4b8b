/*
 * Turns libatspi's events into Events of a Kind that hold their own reference to the source, and
 * queues them until the worker takes them all as one Batch. `from` filters by type, `keep`
 * appends, `take` moves the whole queue out, and `clear` drops it.
 */
#include "platform/linux/accessibility/AtSpiHeardEvents.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <atspi/atspi.h>

namespace qm {

bool AtSpiHeardEvents::Batch::focusFollows(std::size_t index) const
{
    const AtspiApplication* application = events_[index].source.get()->parent.app;
    // Only events after `index` are searched, e.g. index 2 of five looks at 3 and 4; a nonzero
    // detail1 marks a focus gained, and applications are compared by libatspi's application
    // pointer.
    return std::any_of(events_.begin() + static_cast<std::ptrdiff_t>(index) + 1, events_.end(),
                       [application](const Event& later) {
                           return later.kind == Kind::focus && later.detail1 != 0 &&
                                  later.source.get()->parent.app == application;
                       });
}

std::optional<AtSpiHeardEvents::Event> AtSpiHeardEvents::from(const AtspiEvent& event)
{
    if (event.source == nullptr || event.type == nullptr) {
        return std::nullopt;
    }
    const std::string_view type = event.type;
    Kind kind;
    // Prefix matching, so a type with a detail after the listened one, such as
    // "object:text-changed:insert", still counts.
    if (type.starts_with("object:text-changed")) {
        kind = Kind::textChanged;
    } else if (type.starts_with("object:text-caret-moved")) {
        kind = Kind::caretMoved;
    } else if (type.starts_with("object:text-selection-changed")) {
        kind = Kind::selectionChanged;
    } else if (type.starts_with("object:state-changed:focused")) {
        kind = Kind::focus;
    } else if (type.starts_with("window:activate")) {
        kind = Kind::windowActivated;
    } else if (type.starts_with("window:deactivate")) {
        kind = Kind::windowDeactivated;
    } else if (type.starts_with("object:property-change:accessible-role")) {
        kind = Kind::roleChanged;
    } else if (type.starts_with(applicationJoined)) {
        kind = Kind::applicationJoined;
    } else if (type.starts_with(applicationLeft)) {
        kind = Kind::applicationLeft;
    } else {
        return std::nullopt;
    }
    GObjectRef<AtspiAccessible> child;
    // Only a joined application carries an accessible in any_data; g_value_dup_object adds the
    // reference that `adopt` takes over.
    if (kind == Kind::applicationJoined && G_VALUE_HOLDS(&event.any_data, ATSPI_TYPE_ACCESSIBLE)) {
        child = GObjectRef<AtspiAccessible>::adopt(
            static_cast<AtspiAccessible*>(g_value_dup_object(&event.any_data)));
    }
    // Sharing adds a reference, so the source outlives the callback that delivered it.
    return Event{kind, GObjectRef<AtspiAccessible>::share(event.source), event.detail1, std::move(child)};
}

void AtSpiHeardEvents::keep(Event event)
{
    events_.push_back(std::move(event));
}

AtSpiHeardEvents::Batch AtSpiHeardEvents::take()
{
    // Leaves the queue empty, so events heard while this batch is handled go to the next one.
    return Batch(std::exchange(events_, {}));
}

void AtSpiHeardEvents::clear()
{
    // The batch is dropped at once, letting go of every reference it held.
    take();
}

}  // namespace qm
