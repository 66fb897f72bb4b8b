/*
 * Opens libcrypto once per run through LibraryBinder and fills one static table with every routine
 * the cipher, key-derivation and random-byte code call. open keeps load's answer in a
 * function-local static, so the library is opened, and each failure logged, at most once. load
 * answers null both when the library cannot be opened and when any routine is missing, so no
 * caller ever sees a partly filled table.
 */
#include "base/CryptoLibrary.h"

#include "base/LibraryBinder.h"

namespace qm {

namespace {

// The name the run-time package installs, whatever the development files link.
constexpr const char* kCryptoSoname = "libcrypto.so.3";

}  // namespace

const CryptoLibrary* CryptoLibrary::load()
{
    // The second argument is the loss text that each failure's log line ends with.
    LibraryBinder library(kCryptoSoname, "nothing can be sealed");
    if (!library.isOpen()) {
        return nullptr;
    }
    // Filled only once the library has opened, and only once per run, because load runs solely
    // through open's static.
    static CryptoLibrary crypto;
    library.bind(crypto.randBytes, "RAND_bytes");
    library.bind(crypto.cleanse, "OPENSSL_cleanse");
    library.bind(crypto.cipherContextNew, "EVP_CIPHER_CTX_new");
    library.bind(crypto.cipherContextFree, "EVP_CIPHER_CTX_free");
    library.bind(crypto.cipherContextControl, "EVP_CIPHER_CTX_ctrl");
    library.bind(crypto.aes128Gcm, "EVP_aes_128_gcm");
    library.bind(crypto.aes192Gcm, "EVP_aes_192_gcm");
    library.bind(crypto.aes256Gcm, "EVP_aes_256_gcm");
    library.bind(crypto.encryptInit, "EVP_EncryptInit_ex2");
    library.bind(crypto.encryptUpdate, "EVP_EncryptUpdate");
    library.bind(crypto.encryptFinal, "EVP_EncryptFinal_ex");
    library.bind(crypto.decryptInit, "EVP_DecryptInit_ex2");
    library.bind(crypto.decryptUpdate, "EVP_DecryptUpdate");
    library.bind(crypto.decryptFinal, "EVP_DecryptFinal_ex");
    library.bind(crypto.kdfFetch, "EVP_KDF_fetch");
    library.bind(crypto.kdfFree, "EVP_KDF_free");
    library.bind(crypto.kdfContextNew, "EVP_KDF_CTX_new");
    library.bind(crypto.kdfContextFree, "EVP_KDF_CTX_free");
    library.bind(crypto.kdfDerive, "EVP_KDF_derive");
    library.bind(crypto.utf8Parameter, "OSSL_PARAM_construct_utf8_string");
    library.bind(crypto.octetParameter, "OSSL_PARAM_construct_octet_string");
    library.bind(crypto.endParameter, "OSSL_PARAM_construct_end");
    // A single routine absent from the library makes the whole table unusable.
    return library.allBound() ? &crypto : nullptr;
}

const CryptoLibrary* CryptoLibrary::open()
{
    // A function-local static is initialised exactly once; threads that call open concurrently
    // wait for that first call to finish.
    static const CryptoLibrary* const crypto = load();
    return crypto;
}

}  // namespace qm
