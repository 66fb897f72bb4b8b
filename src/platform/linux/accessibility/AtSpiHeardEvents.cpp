#include "platform/linux/accessibility/AtSpiHeardEvents.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <atspi/atspi.h>

namespace qm {

namespace {

void release(AtSpiHeardEvents::Event& event)
{
    g_object_unref(event.source);
    if (event.child != nullptr) {
        g_object_unref(event.child);
    }
}

}  // namespace

AtSpiHeardEvents::Batch::~Batch()
{
    for (Event& event : events_) {
        release(event);
    }
}

bool AtSpiHeardEvents::Batch::focusFollows(std::size_t index) const
{
    const AtspiApplication* application = events_[index].source->parent.app;
    return std::any_of(events_.begin() + static_cast<std::ptrdiff_t>(index) + 1, events_.end(),
                       [application](const Event& later) {
                           return later.detail1 != 0 && later.source->parent.app == application &&
                                  later.type.starts_with("object:state-changed:focused");
                       });
}

void AtSpiHeardEvents::keep(const AtspiEvent& event)
{
    if (event.source == nullptr) {
        return;
    }
    const std::string_view type = event.type != nullptr ? event.type : "";
    AtspiAccessible* child = nullptr;
    if (type.starts_with(applicationJoined) && G_VALUE_HOLDS(&event.any_data, ATSPI_TYPE_ACCESSIBLE)) {
        child = static_cast<AtspiAccessible*>(g_value_dup_object(&event.any_data));
    }
    events_.push_back(
        {std::string(type), static_cast<AtspiAccessible*>(g_object_ref(event.source)), event.detail1, child});
}

AtSpiHeardEvents::Batch AtSpiHeardEvents::take()
{
    return Batch(std::exchange(events_, {}));
}

void AtSpiHeardEvents::clear()
{
    take();
}

}  // namespace qm
