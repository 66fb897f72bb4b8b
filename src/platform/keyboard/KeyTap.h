#pragma once

#include <atomic>

#include "platform/keyboard/EventTap.h"
#include "platform/keyboard/KeyEventType.h"

namespace qm {

// One tap on a KeyTapChain: what it asked to see, and whether it still
// listens. The flags are written from any thread and read by every key on the
// chain's thread, so a tap switched off or invalidated stops at once.
struct KeyTap {
    EventTap::Callback callback;
    EventMask mask = 0;
    bool listenOnly = false;
    std::atomic<bool> enabled{true};
    std::atomic<bool> valid{true};
};

}  // namespace qm
