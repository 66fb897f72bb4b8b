/*
 * Wraps a KeyTap registered in a KeyTapChain as an EventTap. The handle reads and writes the tap's
 * atomic valid and enabled flags. It removes the tap from the chain when invalidated or destroyed.
 */
#include "platform/keyboard/ChainedEventTap.h"

#include "platform/keyboard/KeyTapChain.h"

namespace qm {

std::shared_ptr<ChainedEventTap> ChainedEventTap::create(const std::shared_ptr<KeyTapChain>& chain,
                                                         EventTap::Placement placement,
                                                         EventTap::Options options, EventMask mask,
                                                         EventTap::Callback callback)
{
    return std::make_shared<ChainedEventTap>(chain,
                                             chain->add(placement, options, mask, std::move(callback)));
}

ChainedEventTap::ChainedEventTap(std::shared_ptr<KeyTapChain> chain, std::shared_ptr<KeyTap> tap)
    : chain_(std::move(chain)), tap_(std::move(tap))
{
}

ChainedEventTap::~ChainedEventTap()
{
    invalidate();
}

void ChainedEventTap::setEnabled(bool enabled)
{
    // Once the tap is invalid, the enabled flag is left as it was.
    if (tap_->valid.load()) {
        tap_->enabled.store(enabled);
    }
}

bool ChainedEventTap::isEnabled() const
{
    return tap_->valid.load() && tap_->enabled.load();
}

void ChainedEventTap::invalidate()
{
    // exchange lets only the first invalidation, explicit or from the destructor, remove the tap
    // from the chain.
    if (tap_->valid.exchange(false)) {
        chain_->remove(tap_);
    }
}

bool ChainedEventTap::isValid() const
{
    return tap_->valid.load();
}

}  // namespace qm
