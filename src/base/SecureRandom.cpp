/*
 * Fills count bytes from libcrypto's RAND_bytes, loaded on first use; gives nothing when the
 * library is absent or any call fails.
 */
#include "base/SecureRandom.h"

#include <algorithm>

#include "base/CryptoLibrary.h"

namespace qm {

std::optional<std::string> SecureRandom::bytes(std::size_t count)
{
    const CryptoLibrary* crypto = CryptoLibrary::open();
    if (crypto == nullptr) {
        return std::nullopt;
    }
    constexpr std::size_t kMaxChunk = std::size_t{1} << 30;  // RAND_bytes takes an int
    std::string output(count, '\0');
    // For example, count 0 makes no call, and 3 × 2^30 bytes takes three calls.
    for (std::size_t offset = 0; offset < count; offset += kMaxChunk) {
        const std::size_t length = std::min(kMaxChunk, count - offset);
        if (crypto->randBytes(reinterpret_cast<unsigned char*>(output.data() + offset),
                              static_cast<int>(length)) != 1) {
            // The whole buffer is wiped, including chunks that were already filled.
            crypto->cleanse(output.data(), output.size());
            return std::nullopt;
        }
    }
    return output;
}

}  // namespace qm
