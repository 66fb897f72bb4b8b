#include "platform/linux/accessibility/AtSpiHeardEvents.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <atspi/atspi.h>

namespace qm {

bool AtSpiHeardEvents::Batch::focusFollows(std::size_t index) const
{
    const AtspiApplication* application = events_[index].source.get()->parent.app;
    return std::any_of(events_.begin() + static_cast<std::ptrdiff_t>(index) + 1, events_.end(),
                       [application](const Event& later) {
                           return later.detail1 != 0 && later.source.get()->parent.app == application &&
                                  later.type.starts_with("object:state-changed:focused");
                       });
}

void AtSpiHeardEvents::keep(const AtspiEvent& event)
{
    if (event.source == nullptr) {
        return;
    }
    const std::string_view type = event.type != nullptr ? event.type : "";
    GObjectRef<AtspiAccessible> child;
    if (type.starts_with(applicationJoined) && G_VALUE_HOLDS(&event.any_data, ATSPI_TYPE_ACCESSIBLE)) {
        child = GObjectRef<AtspiAccessible>::adopt(
            static_cast<AtspiAccessible*>(g_value_dup_object(&event.any_data)));
    }
    events_.push_back({std::string(type), GObjectRef<AtspiAccessible>::share(event.source), event.detail1,
                       std::move(child)});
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
