#include "platform/linux/ibus/IBusPostedOrder.h"

#include <algorithm>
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
    const std::optional<long> expected = unconfirmed_.front().lengthChange;
    if (expected && lengthChange && *expected != *lengthChange) {
        // Not this edit's change, or this one's and more in one report:
        // the edit's own may never come.
        changeUnmatched_ = true;
        return;
    }
    changeUnmatched_ = false;
    unconfirmed_.pop_front();
    flush();
}

void IBusPostedOrder::fieldTold()
{
    flush();
}

bool IBusPostedOrder::awaitsWhatMayNotCome() const
{
    return changeUnmatched_ || std::any_of(unconfirmed_.begin(), unconfirmed_.end(),
                                           [](const Awaited& awaited) { return !awaited.surelyTold; });
}

void IBusPostedOrder::release()
{
    unconfirmed_.clear();
    changeUnmatched_ = false;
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
            const Forwarded sent = next.keys();
            unconfirmed_.insert(unconfirmed_.end(), sent.presses, Awaited{std::nullopt, sent.surelyChange});
        } else if (unconfirmed_.empty()) {
            sendEdit_(next.text);
            unconfirmed_.push_back(Awaited{static_cast<long>(ibusCodePoints(next.text)), true});
        } else {
            return;
        }
        pending_.pop_front();
    }
}

}  // namespace qm
