/*
 * Derives HKDF-SHA256 output through OpenSSL's EVP_KDF interface, reached via the lazily loaded
 * CryptoLibrary table. It fetches the HKDF algorithm, creates a context from it, and passes the
 * digest name, key, salt and info in an OSSL_PARAM list that ends with the end marker. The output
 * is exactly the requested length. A zero or oversized length, a missing library, or any failed
 * OpenSSL step gives nothing.
 */
#include "base/Hkdf.h"

#include <memory>

#include <openssl/core_names.h>

#include "base/CryptoLibrary.h"

namespace qm {

namespace {

// Holds the table because the free routines are reachable only through it; overloading lets one
// deleter type release both the algorithm and its context.
struct KdfDeleter {
    const CryptoLibrary* crypto;
    void operator()(EVP_KDF* kdf) const { crypto->kdfFree(kdf); }
    void operator()(EVP_KDF_CTX* context) const { crypto->kdfContextFree(context); }
};

OSSL_PARAM octetParameter(const CryptoLibrary& crypto, const char* name, std::string_view bytes)
{
    // OpenSSL only reads these buffers; the parameter type has no const form. An
    // empty view may have no storage at all, and a null buffer reads as "not set".
    static char empty = 0;
    // For example, an empty salt is passed as a one-byte buffer of length 0 rather than as a null
    // pointer.
    char* data = bytes.empty() ? &empty : const_cast<char*>(bytes.data());
    return crypto.octetParameter(name, data, bytes.size());
}

}  // namespace

std::optional<std::string> Hkdf::deriveSha256(std::string_view inputKeyMaterial, std::string_view salt,
                                              std::string_view info, std::size_t length)
{
    if (length == 0 || length > kMaxLength) {
        return std::nullopt;
    }
    const CryptoLibrary* crypto = CryptoLibrary::open();
    if (crypto == nullptr) {
        return std::nullopt;
    }
    // Null library context and null property query select OpenSSL's default provider.
    std::unique_ptr<EVP_KDF, KdfDeleter> kdf(crypto->kdfFetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr),
                                             KdfDeleter{crypto});
    if (!kdf) {
        return std::nullopt;
    }
    // Declared after kdf, so the context is freed before the algorithm it was made from.
    std::unique_ptr<EVP_KDF_CTX, KdfDeleter> context(crypto->kdfContextNew(kdf.get()), KdfDeleter{crypto});
    if (!context) {
        return std::nullopt;
    }
    // The utf8 parameter needs a non-const buffer; its size 0 makes OpenSSL measure the string
    // itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        crypto->utf8Parameter(OSSL_KDF_PARAM_DIGEST, digest, 0),
        octetParameter(*crypto, OSSL_KDF_PARAM_KEY, inputKeyMaterial),
        octetParameter(*crypto, OSSL_KDF_PARAM_SALT, salt),
        octetParameter(*crypto, OSSL_KDF_PARAM_INFO, info),
        crypto->endParameter(),
    };
    std::string output(length, '\0');
    if (crypto->kdfDerive(context.get(), reinterpret_cast<unsigned char*>(output.data()), output.size(),
                          params) != 1) {
        // Partial output is wiped before it is dropped.
        crypto->cleanse(output.data(), output.size());
        return std::nullopt;
    }
    return output;
}

}  // namespace qm
