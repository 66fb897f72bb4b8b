/*
 * Ties a tap's entry to its lifetime: the first invalidate, called directly or by the destructor,
 * removes the entry from the list once, since exchange lets only the caller that finds it valid do
 * so.
 */
#include "platform/linux/keyboard/X11EventTap.h"

namespace qm {

X11EventTap::X11EventTap(std::shared_ptr<X11TapList> list, std::shared_ptr<X11TapList::Entry> entry)
    : list_(std::move(list)), entry_(std::move(entry))
{
}

X11EventTap::~X11EventTap()
{
    invalidate();
}

void X11EventTap::invalidate()
{
    if (entry_->valid.exchange(false)) {
        list_->remove(entry_);
    }
}

}  // namespace qm
