#include "base/CryptoLibrary.h"

#include <string>

#include <dlfcn.h>

#include "base/Log.h"

namespace qm {

namespace {

// The name the run-time package installs, whatever the development files link.
constexpr const char* kSoname = "libcrypto.so.3";

template <class F> bool bind(void* library, F& slot, const char* name)
{
    slot = reinterpret_cast<F>(::dlsym(library, name));
    if (slot == nullptr) {
        Log::log(std::string("❌ libcrypto: ") + kSoname + " has no " + name + "; nothing can be sealed");
    }
    return slot != nullptr;
}

}  // namespace

const CryptoLibrary* CryptoLibrary::load()
{
    void* library = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        Log::log(std::string("❌ libcrypto: ") + kSoname + " could not be loaded (" +
                 (reason ? reason : "unknown reason") + "); nothing can be sealed");
        return nullptr;
    }
    static CryptoLibrary crypto;
    bool bound = true;
    bound &= bind(library, crypto.randBytes, "RAND_bytes");
    bound &= bind(library, crypto.cleanse, "OPENSSL_cleanse");
    bound &= bind(library, crypto.cipherContextNew, "EVP_CIPHER_CTX_new");
    bound &= bind(library, crypto.cipherContextFree, "EVP_CIPHER_CTX_free");
    bound &= bind(library, crypto.cipherContextControl, "EVP_CIPHER_CTX_ctrl");
    bound &= bind(library, crypto.aes128Gcm, "EVP_aes_128_gcm");
    bound &= bind(library, crypto.aes192Gcm, "EVP_aes_192_gcm");
    bound &= bind(library, crypto.aes256Gcm, "EVP_aes_256_gcm");
    bound &= bind(library, crypto.encryptInit, "EVP_EncryptInit_ex2");
    bound &= bind(library, crypto.encryptUpdate, "EVP_EncryptUpdate");
    bound &= bind(library, crypto.encryptFinal, "EVP_EncryptFinal_ex");
    bound &= bind(library, crypto.decryptInit, "EVP_DecryptInit_ex2");
    bound &= bind(library, crypto.decryptUpdate, "EVP_DecryptUpdate");
    bound &= bind(library, crypto.decryptFinal, "EVP_DecryptFinal_ex");
    bound &= bind(library, crypto.kdfFetch, "EVP_KDF_fetch");
    bound &= bind(library, crypto.kdfFree, "EVP_KDF_free");
    bound &= bind(library, crypto.kdfContextNew, "EVP_KDF_CTX_new");
    bound &= bind(library, crypto.kdfContextFree, "EVP_KDF_CTX_free");
    bound &= bind(library, crypto.kdfDerive, "EVP_KDF_derive");
    bound &= bind(library, crypto.utf8Parameter, "OSSL_PARAM_construct_utf8_string");
    bound &= bind(library, crypto.octetParameter, "OSSL_PARAM_construct_octet_string");
    bound &= bind(library, crypto.endParameter, "OSSL_PARAM_construct_end");
    return bound ? &crypto : nullptr;
}

const CryptoLibrary* CryptoLibrary::open()
{
    static const CryptoLibrary* const crypto = load();
    return crypto;
}

}  // namespace qm
