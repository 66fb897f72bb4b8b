#include "platform/linux/keyboard/X11PostedKeyQueue.h"

namespace qm {

void X11PostedKeyQueue::sent(std::uint32_t xKeyCode, bool press, Clock::time_point at)
{
    keys_.push_back({xKeyCode, press, at});
}

void X11PostedKeyQueue::dropAged(Clock::time_point now)
{
    while (!keys_.empty() && now - keys_.front().sentAt > maxAge_) {
        keys_.pop_front();
    }
}

bool X11PostedKeyQueue::pending(Clock::time_point now)
{
    dropAged(now);
    return !keys_.empty();
}

bool X11PostedKeyQueue::takeIfOurs(std::uint32_t xKeyCode, bool press, Clock::time_point now)
{
    dropAged(now);
    if (keys_.empty() || keys_.front().xKeyCode != xKeyCode || keys_.front().press != press) {
        return false;
    }
    keys_.pop_front();
    return true;
}

}  // namespace qm
