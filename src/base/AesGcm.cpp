/*
 * Seals and opens data with AES-GCM through a crypto library that CryptoLibrary::open loads. seal
 * writes the nonce, then the ciphertext, then the tag into one string. open splits that same
 * layout, checks the tag and returns the plaintext. The key size picks AES-128, -192 or -256.
 * Every failure sets `error` to an AesGcmError and returns nothing, and every success clears
 * `error`. Input longer than an int can count goes to the library in pieces.
 */
#include "base/AesGcm.h"

#include <algorithm>
#include <memory>

#include "base/CryptoLibrary.h"
#include "base/SecureRandom.h"

namespace qm {

namespace {

// Frees a context through the same library that created it.
struct ContextDeleter {
    const CryptoLibrary* crypto;
    void operator()(EVP_CIPHER_CTX* context) const { crypto->cipherContextFree(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

// A fresh cipher context, or null where the library could not be opened.
CipherContext newContext(const CryptoLibrary* crypto)
{
    // On a null crypto the context is null, and unique_ptr never calls the deleter on a null
    // pointer.
    return CipherContext(crypto ? crypto->cipherContextNew() : nullptr, ContextDeleter{crypto});
}

// EVP_*Update take int lengths; larger inputs go through in pieces.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

// 16, 24 and 32 bytes are the AES-128, -192 and -256 key lengths.
bool isKeySize(std::size_t size)
{
    return size == 16 || size == 24 || size == 32;
}

const EVP_CIPHER* cipherFor(const CryptoLibrary& crypto, std::string_view key)
{
    switch (key.size()) {
    case 16:
        return crypto.aes128Gcm();
    case 24:
        return crypto.aes192Gcm();
    // Reached only with 32-byte keys, because both callers check isKeySize first.
    default:
        return crypto.aes256Gcm();
    }
}

const unsigned char* octets(std::string_view bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}
unsigned char* octets(std::string& bytes)
{
    return reinterpret_cast<unsigned char*>(bytes.data());
}

// EVP_EncryptUpdate or EVP_DecryptUpdate over all of `in`, writing from `out`
// on; the end of what it wrote, or null when a piece failed.
using CipherUpdate = int (*)(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int);
unsigned char* updateInPieces(EVP_CIPHER_CTX* context, CipherUpdate update, std::string_view in,
                              unsigned char* out)
{
    // A 3 GiB input goes as three 1 GiB pieces, each within int range. An empty input makes no
    // calls and returns `out` unchanged.
    for (std::size_t offset = 0; offset < in.size(); offset += kMaxChunk) {
        const std::size_t length = std::min(kMaxChunk, in.size() - offset);
        int written = 0;
        if (update(context, out, &written, octets(in) + offset, static_cast<int>(length)) != 1) {
            return nullptr;
        }
        // Advances by what the library reports it wrote, so the next piece follows directly.
        out += written;
    }
    return out;
}

std::optional<std::string> failWith(AesGcmError reason, std::error_code& error)
{
    error = reason;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> AesGcm::seal(std::string_view key, std::string_view plaintext,
                                        std::error_code& error)
{
    // A new random nonce on every call. It is stored at the front of the output, so open needs
    // only the key.
    const auto nonce = SecureRandom::bytes(kNonceSize);
    if (!nonce) {
        return failWith(AesGcmError::randomSourceFailure, error);
    }
    return seal(key, plaintext, *nonce, error);
}

std::optional<std::string> AesGcm::seal(std::string_view key, std::string_view plaintext,
                                        std::string_view nonce, std::error_code& error)
{
    if (!isKeySize(key.size())) {
        return failWith(AesGcmError::incorrectKeySize, error);
    }
    if (nonce.size() != kNonceSize) {
        return failWith(AesGcmError::incorrectParameterSize, error);
    }
    const CryptoLibrary* crypto = CryptoLibrary::open();
    CipherContext context = newContext(crypto);
    if (!context || crypto->encryptInit(context.get(), cipherFor(*crypto, key), octets(key), octets(nonce),
                                        nullptr) != 1) {
        return failWith(AesGcmError::underlyingCryptoFailure, error);
    }

    // The output is exactly kNonceSize + plaintext + kTagSize bytes. For a 5-byte plaintext, bytes
    // kNonceSize to kNonceSize + 4 hold the ciphertext and the tag fills the rest.
    std::string box(kNonceSize + plaintext.size() + kTagSize, '\0');
    std::copy(nonce.begin(), nonce.end(), box.begin());
    unsigned char* out =
        updateInPieces(context.get(), crypto->encryptUpdate, plaintext, octets(box) + kNonceSize);
    if (out == nullptr) {
        return failWith(AesGcmError::underlyingCryptoFailure, error);
    }
    int finalLength = 0;
    // The tag is read only after the final call and is written straight after the ciphertext.
    if (crypto->encryptFinal(context.get(), out, &finalLength) != 1 ||
        crypto->cipherContextControl(context.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize),
                                     octets(box) + kNonceSize + plaintext.size()) != 1) {
        return failWith(AesGcmError::underlyingCryptoFailure, error);
    }
    error.clear();
    return box;
}

std::optional<std::string> AesGcm::open(std::string_view key, std::string_view combined,
                                        std::error_code& error)
{
    if (!isKeySize(key.size())) {
        return failWith(AesGcmError::incorrectKeySize, error);
    }
    // The shortest valid input is a nonce and a tag with an empty ciphertext between them.
    if (combined.size() < kNonceSize + kTagSize) {
        return failWith(AesGcmError::incorrectParameterSize, error);
    }
    const std::string_view nonce = combined.substr(0, kNonceSize);
    const std::string_view ciphertext = combined.substr(kNonceSize, combined.size() - kNonceSize - kTagSize);
    // The tag is the last kTagSize bytes; everything between it and the nonce is ciphertext.
    unsigned char tag[kTagSize];
    std::copy_n(octets(combined.substr(combined.size() - kTagSize)), kTagSize, tag);

    const CryptoLibrary* crypto = CryptoLibrary::open();
    CipherContext context = newContext(crypto);
    if (!context || crypto->decryptInit(context.get(), cipherFor(*crypto, key), octets(key), octets(nonce),
                                        nullptr) != 1) {
        return failWith(AesGcmError::underlyingCryptoFailure, error);
    }

    std::string plaintext(ciphertext.size(), '\0');
    // Bytes decrypted before the tag is checked are not to be trusted or kept.
    auto discard = [&plaintext, crypto](AesGcmError reason, std::error_code& error) {
        crypto->cleanse(plaintext.data(), plaintext.size());
        return failWith(reason, error);
    };
    unsigned char* out = updateInPieces(context.get(), crypto->decryptUpdate, ciphertext, octets(plaintext));
    if (out == nullptr) {
        return discard(AesGcmError::underlyingCryptoFailure, error);
    }
    // The expected tag has to be set before decryptFinal, which is where it is compared.
    if (crypto->cipherContextControl(context.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize), tag) !=
        1) {
        return discard(AesGcmError::underlyingCryptoFailure, error);
    }
    int finalLength = 0;
    if (crypto->decryptFinal(context.get(), out, &finalLength) != 1) {
        // A failure here means the tag did not match: a different key or nonce, or altered bytes.
        return discard(AesGcmError::authenticationFailure, error);
    }
    error.clear();
    return plaintext;
}

}  // namespace qm
