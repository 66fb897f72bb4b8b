#include "platform/linux/accessibility/AtSpiKeyEcho.h"

#include <thread>

namespace qm {

void AtSpiKeyEcho::noteKeyDelivered()
{
    keyDeliveredAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
}

void AtSpiKeyEcho::heard(Kind kind)
{
    echoOf(kind).heardAt = std::chrono::steady_clock::now().time_since_epoch().count();
}

void AtSpiKeyEcho::await(Kind kind)
{
    Echo& echo = echoOf(kind);
    const std::int64_t key = keyDeliveredAt_;
    if (key == 0 || echo.awaitedFor == key) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(key)) +
                          std::chrono::milliseconds(waitMs_.load());
    const auto heard = [&] { return echo.heardAt >= key || (kind == Kind::text && caret_.heardAt >= key); };
    // The worker records the event as soon as it arrives, between calls.
    while (!heard() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    echo.awaitedFor = key;
}

}  // namespace qm
