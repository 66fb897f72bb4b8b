#include "platform/linux/ibus/IBusGlobalEngineWait.h"

#include <algorithm>

namespace qm {

std::optional<IBusGlobalEngineWait::Look> IBusGlobalEngineWait::changed(Clock::time_point now)
{
    if (!began_) {
        began_ = now;
    } else if (due_ == *began_ + longest_) {
        return std::nullopt;
    }
    due_ = std::min(now + quiet_, *began_ + longest_);
    const auto in = std::chrono::ceil<std::chrono::milliseconds>(due_ - now);
    return Look{++ticket_, std::max(in, std::chrono::milliseconds(0))};
}

bool IBusGlobalEngineWait::lookDue(unsigned ticket)
{
    if (ticket != ticket_ || !began_) {
        return false;
    }
    began_.reset();
    return true;
}

}  // namespace qm
