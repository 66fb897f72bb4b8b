#include "platform/linux/ibus/IBusPostedOrder.h"

#include <utility>

namespace qm {

IBusPostedOrder::Step* IBusPostedOrder::openEdit()
{
    if (pending_.empty() || pending_.back().keys) {
        pending_.push_back(Step{});
    }
    return &pending_.back();
}

void IBusPostedOrder::deleteBefore(std::size_t codePoints)
{
    Step* edit = openEdit();
    // The client deletes before it commits: a deletion after text joins the next edit.
    if (!edit->text.empty()) {
        pending_.push_back(Step{});
        edit = &pending_.back();
    }
    edit->deleteCodePoints += codePoints;
    flush();
}

void IBusPostedOrder::commit(std::u16string_view text)
{
    openEdit()->text += text;
    flush();
}

void IBusPostedOrder::forward(ForwardKeys keys)
{
    pending_.push_back(Step{std::move(keys), 0, {}});
    flush();
}

void IBusPostedOrder::fieldChanged()
{
    if (unconfirmed_ > 0) {
        --unconfirmed_;
        flush();
    }
}

void IBusPostedOrder::release()
{
    unconfirmed_ = 0;
    flush();
}

void IBusPostedOrder::flush()
{
    while (!pending_.empty()) {
        Step& next = pending_.front();
        if (next.keys) {
            // Keys keep their order in the compositor's queue, behind all sent before.
            unconfirmed_ += next.keys();
        } else if (unconfirmed_ == 0) {
            sendEdit_(next.deleteCodePoints, next.text);
            ++unconfirmed_;
        } else {
            return;
        }
        pending_.pop_front();
    }
}

}  // namespace qm
