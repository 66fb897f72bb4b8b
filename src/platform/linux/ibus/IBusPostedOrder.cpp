#include "platform/linux/ibus/IBusPostedOrder.h"

#include <utility>

#include "platform/linux/ibus/IBusCodePoints.h"

namespace qm {

IBusPostedOrder::Step* IBusPostedOrder::openEdit()
{
    if (pending_.empty() || pending_.back().keys) {
        pending_.push_back(Step{});
    }
    return &pending_.back();
}

void IBusPostedOrder::commit(std::u16string_view text)
{
    openEdit()->text += text;
    flush();
}

void IBusPostedOrder::forward(ForwardKeys keys)
{
    pending_.push_back(Step{std::move(keys), {}});
    flush();
}

void IBusPostedOrder::fieldChanged(std::optional<long> lengthChange)
{
    if (unconfirmed_.empty()) {
        flush();  // what waits for the typing to show may go
        return;
    }
    const std::optional<long> expected = unconfirmed_.front();
    if (expected && lengthChange && *expected != *lengthChange) {
        return;  // not this edit's change
    }
    unconfirmed_.pop_front();
    flush();
}

void IBusPostedOrder::fieldTold()
{
    flush();
}

void IBusPostedOrder::release()
{
    unconfirmed_.clear();
    flush();
}

void IBusPostedOrder::flush()
{
    // Text or a BackSpace sent before the field took the last typed character
    // would land before it, or take the one before it.
    if (typingUnshown_ && typingUnshown_()) {
        return;
    }
    while (!pending_.empty()) {
        Step& next = pending_.front();
        if (next.keys) {
            // Keys keep their order in the compositor's queue, behind all sent before.
            unconfirmed_.insert(unconfirmed_.end(), next.keys(), std::nullopt);
        } else if (unconfirmed_.empty()) {
            sendEdit_(next.text);
            unconfirmed_.push_back(static_cast<long>(ibusCodePoints(next.text)));
        } else {
            return;
        }
        pending_.pop_front();
    }
}

}  // namespace qm
