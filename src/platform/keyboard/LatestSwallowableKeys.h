#pragma once

#include <atomic>
#include <cstdint>

#include "platform/keyboard/SwallowableKeys.h"

namespace qm {

// The newest SwallowableKeys a backend was told, kept in one atomic word so
// that the key's thread and the main thread may both offer theirs without a
// lock: an offer older than the one kept (a smaller sequence) is dropped.
class LatestSwallowableKeys {
public:
    // True when `keys` is now the newest.
    bool offer(SwallowableKeys keys)
    {
        const std::uint64_t packed =
            (keys.sequence() << 12) | (std::uint64_t{keys.packedPickModifiers()} << 8) | keys.reasons();
        std::uint64_t kept = packed_.load();
        while ((kept >> 12) <= keys.sequence()) {
            if (packed_.compare_exchange_weak(kept, packed)) {
                return true;
            }
        }
        return false;
    }

    SwallowableKeys load() const
    {
        const std::uint64_t packed = packed_.load();
        return SwallowableKeys(static_cast<std::uint8_t>(packed & 0xFF), packed >> 12,
                               SwallowableKeys::unpackModifiers(static_cast<std::uint8_t>(packed >> 8)));
    }

private:
    std::atomic<std::uint64_t> packed_{0};
};

}  // namespace qm
