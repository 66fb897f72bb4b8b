#include "platform/linux/accessibility/AtSpiKeyEcho.h"

#include <thread>

namespace qm {

std::int64_t AtSpiKeyEcho::noteKeyDelivered()
{
    // The caret moves come on a connection of their own, the text changes
    // through libatspi's worker: the key before may have shown its caret
    // move and not yet its text change, which then comes after this key and
    // is no echo of it (a read would find the text without this key).
    const std::int64_t previous = keyDeliveredAt_;
    const bool textOwed = previous != 0 && caret_.heardAt >= previous && text_.heardAt < previous;
    textCountBefore_ = text_.count + (textOwed ? 1 : 0);
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    keyDeliveredAt_ = now;
    return now;
}

void AtSpiKeyEcho::heard(Kind kind)
{
    Echo& echo = echoOf(kind);
    ++echo.count;
    echo.heardAt = std::chrono::steady_clock::now().time_since_epoch().count();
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
    const auto heard = [&] {
        return caret_.heardAt >= key ||
               (kind == Kind::text && text_.heardAt >= key && text_.count > textCountBefore_);
    };
    // The worker records the event as soon as it arrives, between calls.
    while (!heard() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    echo.awaitedFor = key;
}

}  // namespace qm
