#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace qm {

// libcrypto, opened on first use instead of by the loader at start. Mapped,
// its relocations and symbol tables alone hold about 1.5 MB of resident
// memory, and a launch needs none of it: the knowledge index's change stamp
// is hashed and Base64 is coded by GLib, and the ciphers, key
// derivation and random bytes are first asked for when a secret is. Opened
// once and never closed; safe from any thread.
class CryptoLibrary {
public:
    // The library, opened on the first call. Null when it cannot be opened or
    // lacks a routine (the reason is logged once); every later call answers
    // the same.
    static const CryptoLibrary* open();

    decltype(&::RAND_bytes) randBytes = nullptr;
    decltype(&::OPENSSL_cleanse) cleanse = nullptr;
    decltype(&::EVP_CIPHER_CTX_new) cipherContextNew = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) cipherContextFree = nullptr;
    decltype(&::EVP_CIPHER_CTX_ctrl) cipherContextControl = nullptr;
    decltype(&::EVP_aes_128_gcm) aes128Gcm = nullptr;
    decltype(&::EVP_aes_192_gcm) aes192Gcm = nullptr;
    decltype(&::EVP_aes_256_gcm) aes256Gcm = nullptr;
    decltype(&::EVP_EncryptInit_ex2) encryptInit = nullptr;
    decltype(&::EVP_EncryptUpdate) encryptUpdate = nullptr;
    decltype(&::EVP_EncryptFinal_ex) encryptFinal = nullptr;
    decltype(&::EVP_DecryptInit_ex2) decryptInit = nullptr;
    decltype(&::EVP_DecryptUpdate) decryptUpdate = nullptr;
    decltype(&::EVP_DecryptFinal_ex) decryptFinal = nullptr;
    decltype(&::EVP_KDF_fetch) kdfFetch = nullptr;
    decltype(&::EVP_KDF_free) kdfFree = nullptr;
    decltype(&::EVP_KDF_CTX_new) kdfContextNew = nullptr;
    decltype(&::EVP_KDF_CTX_free) kdfContextFree = nullptr;
    decltype(&::EVP_KDF_derive) kdfDerive = nullptr;
    decltype(&::OSSL_PARAM_construct_utf8_string) utf8Parameter = nullptr;
    decltype(&::OSSL_PARAM_construct_octet_string) octetParameter = nullptr;
    decltype(&::OSSL_PARAM_construct_end) endParameter = nullptr;

private:
    static const CryptoLibrary* load();
};

}  // namespace qm
