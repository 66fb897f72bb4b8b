// The digest comes from the crypto library's own SHA-256 routines rather than
// through EVP: EVP's first use loads and indexes the library's algorithm
// providers, some 2 MB of pages that then stay resident in a program whose
// only hash at rest is the knowledge index's change stamp. The routines are
// the ones the default provider runs, so every digest is the same.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "base/Sha256.h"

#include <openssl/sha.h>

#include "base/PlatformError.h"

namespace qm {

std::string Sha256::hash(std::string_view bytes)
{
    std::string digest(kDigestSize, '\0');
    SHA256_CTX context;
    if (SHA256_Init(&context) != 1 || SHA256_Update(&context, bytes.data(), bytes.size()) != 1 ||
        SHA256_Final(reinterpret_cast<unsigned char*>(digest.data()), &context) != 1) {
        throw PlatformError(std::string(kErrorDomain), 1, "SHA-256 is unavailable in the crypto library");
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
