// GLib's SHA-256 rather than the crypto library's: GLib is mapped in every run
// already, while libcrypto, loaded for the knowledge index's change stamp at
// start, would hold over a megabyte of pages in a program that needs it only
// for its first secret. The digests are the same.
#include "base/Sha256.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "base/PlatformError.h"

namespace qm {

namespace {

struct Sha256ChecksumFree {
    void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};

// g_checksum_update takes a signed length.
constexpr std::size_t kSha256Chunk = std::size_t{1} << 30;

}  // namespace

std::string Sha256::hash(std::string_view bytes)
{
    const std::unique_ptr<GChecksum, Sha256ChecksumFree> checksum(g_checksum_new(G_CHECKSUM_SHA256));
    if (!checksum) {
        throw PlatformError(std::string(kErrorDomain), 1, "SHA-256 is unavailable");
    }
    for (std::size_t offset = 0; offset < bytes.size(); offset += kSha256Chunk) {
        const std::size_t length = std::min(kSha256Chunk, bytes.size() - offset);
        g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data() + offset),
                          static_cast<gssize>(length));
    }
    std::string digest(kDigestSize, '\0');
    gsize length = digest.size();
    g_checksum_get_digest(checksum.get(), reinterpret_cast<guint8*>(digest.data()), &length);
    if (length != kDigestSize) {
        throw PlatformError(std::string(kErrorDomain), 1, "SHA-256 gave a digest of the wrong size");
    }
    return digest;
}

std::string Sha256::hexDigest(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    const std::string digest = hash(bytes);
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (unsigned char byte : digest) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0f]);
    }
    return hex;
}

}  // namespace qm
