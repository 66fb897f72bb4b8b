/*
 * An EventTap handle over a shared X11TapList entry whose atomic flags hold its state. The handle
 * also shares ownership of the list, so removal on invalidation always has a list to act on.
 */
#pragma once

#include <memory>

#include "platform/keyboard/EventTap.h"
#include "platform/linux/keyboard/X11TapList.h"

namespace qm {

// One tap of an X11 keyboard (X11Keyboard::createTap). Dropping it invalidates it.
class X11EventTap final : public EventTap {
public:
    X11EventTap(std::shared_ptr<X11TapList> list, std::shared_ptr<X11TapList::Entry> entry);
    ~X11EventTap() override;

    void setEnabled(bool enabled) override { entry_->enabled.store(enabled); }
    // An invalidated tap reports disabled even if its enabled flag is still set.
    bool isEnabled() const override { return entry_->enabled.load() && entry_->valid.load(); }
    void invalidate() override;
    bool isValid() const override { return entry_->valid.load(); }

private:
    std::shared_ptr<X11TapList> list_;
    std::shared_ptr<X11TapList::Entry> entry_;
};

}  // namespace qm
