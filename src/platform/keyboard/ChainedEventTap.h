#pragma once

#include <memory>

#include "platform/keyboard/EventTap.h"
#include "platform/keyboard/KeyTap.h"

namespace qm {

class KeyTapChain;

// A tap on a KeyTapChain, as EventTapFactory::createTap hands it out.
// Dropping it invalidates it.
class ChainedEventTap final : public EventTap {
public:
    // A new tap in `chain`, in its place once the chain's owner takes it up.
    static std::shared_ptr<ChainedEventTap> create(const std::shared_ptr<KeyTapChain>& chain,
                                                   EventTap::Placement placement, EventTap::Options options,
                                                   EventMask mask, EventTap::Callback callback);

    ChainedEventTap(std::shared_ptr<KeyTapChain> chain, std::shared_ptr<KeyTap> tap);
    ~ChainedEventTap() override;

    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    void invalidate() override;
    bool isValid() const override;

    const std::shared_ptr<KeyTap>& tap() const { return tap_; }

private:
    std::shared_ptr<KeyTapChain> chain_;
    std::shared_ptr<KeyTap> tap_;
};

}  // namespace qm
