/*
 * Turns text and a passphrase into an AES-GCM box and back. Sealing draws a fresh salt, derives a
 * key with HKDF-SHA256 under the kind's info, draws a nonce and returns the salt followed by the
 * cipher's box. Opening first tries that salted form. If that fails, it falls back to a key that
 * is the unsalted SHA-256 of the passphrase. Both derivations refuse a passphrase that is not
 * UTF-8.
 */
#include "knowledge/GraphPayloadSealer.h"

#include <utility>

#include "base/AesGcm.h"
#include "base/Hkdf.h"
#include "base/Sha256.h"
#include "base/Text.h"

namespace qm {

namespace {

// Also the length of a SHA-256 digest, so salted and legacy keys are the same size.
constexpr std::size_t kPayloadKeySize = 32;

}  // namespace

GraphPayloadSealer::GraphPayloadSealer(std::string info, Errors errors, RandomBytes random)
    : info_(std::move(info)), errors_(std::move(errors)), random_(std::move(random))
{
}

std::optional<std::string> GraphPayloadSealer::seal(std::string_view plaintext, std::string_view passphrase,
                                                    std::error_code& error) const
{
    const auto salt = random_(kSaltSize);
    // A source that returns nothing, or the wrong number of bytes, counts as a salt failure.
    if (!salt || salt->size() != kSaltSize) {
        error = errors_.randomSaltFailed;
        return std::nullopt;
    }
    const auto key = deriveSymmetricKey(passphrase, *salt);
    if (!key) {
        error = errors_.keyDerivationFailed;
        return std::nullopt;
    }
    const auto nonce = random_(AesGcm::kNonceSize);
    if (!nonce || nonce->size() != AesGcm::kNonceSize) {
        // Reported in the cipher's error domain, not the kind's.
        error = AesGcmError::randomSourceFailure;
        return std::nullopt;
    }
    auto box = AesGcm::seal(*key, plaintext, *nonce, error);
    if (!box) {
        return std::nullopt;
    }
    error.clear();
    // Salt first: open reads the first kSaltSize bytes back as the salt.
    return *salt + *box;
}

std::optional<std::string> GraphPayloadSealer::open(std::string_view payload, std::string_view passphrase,
                                                    std::error_code& error) const
{
    // A payload of salt and one byte at least may be salted; anything that
    // goes wrong there only means it may be a legacy box instead.
    if (payload.size() > kSaltSize) {
        // Any failure here is swallowed: a wrong passphrase, bytes that are not a salted box, or a
        // passphrase that is not UTF-8.
        if (const auto key = deriveSymmetricKey(passphrase, payload.substr(0, kSaltSize))) {
            std::error_code ignored;
            if (auto plaintext = AesGcm::open(*key, payload.substr(kSaltSize), ignored)) {
                error.clear();
                return plaintext;
            }
        }
    }
    // Reached when the payload is too short, or when the salted attempt failed; the error reported
    // is therefore that of the legacy attempt.
    const auto legacyKey = deriveLegacyKey(passphrase);
    if (!legacyKey) {
        error = errors_.keyDerivationFailed;
        return std::nullopt;
    }
    // A wrong passphrase ends here with the cipher's error, not a sealer code.
    auto plaintext = AesGcm::open(*legacyKey, payload, error);
    if (plaintext) {
        error.clear();
    }
    return plaintext;
}

std::optional<std::string> GraphPayloadSealer::deriveSymmetricKey(std::string_view passphrase,
                                                                  std::string_view salt) const
{
    // A passphrase that is not UTF-8 fails both paths, so open then reports keyDerivationFailed.
    if (!text::isValidUtf8(passphrase)) {
        return std::nullopt;
    }
    return Hkdf::deriveSha256(passphrase, salt, info_, kPayloadKeySize);
}

std::optional<std::string> GraphPayloadSealer::deriveLegacyKey(std::string_view passphrase)
{
    if (!text::isValidUtf8(passphrase)) {
        return std::nullopt;
    }
    return Sha256::hash(passphrase);
}

}  // namespace qm
