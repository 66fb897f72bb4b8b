/*
 * Known-answer and property tests for the crypto helpers: AesGcm, which seals into one string of
 * nonce, ciphertext and tag, then Base64 with its strict standard alphabet, Sha256, Hkdf over
 * SHA-256, and SecureRandom. Hex helpers convert between the vectors' text and raw byte strings,
 * and comparisons are made on hex so failures print readably. Error paths are checked through the
 * std::error_code that seal and open fill in, down to its message text.
 */
#include "base/AesGcm.h"
#include "base/Base64.h"
#include "base/Hkdf.h"
#include "base/SecureRandom.h"
#include "base/Sha256.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm {
namespace {

// Takes lowercase hex only, as all vectors here are, two digits per byte: "4d" gives 4*16+13 = 77.
// The i + 1 bound drops a lone final digit.
std::string fromHex(std::string_view hex)
{
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    }
    return bytes;
}

// Writes the high nibble first in lowercase, so byte 77 gives "4d" and the output compares
// directly with the vectors' text. The unsigned char loop variable keeps bytes above 127 from
// indexing negatively.
std::string toHex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0f]);
    }
    return hex;
}

// Both ends are inclusive, so byteRun(0x60, 0xaf) is 80 bytes and byteRun(0, 255) is all 256
// values.
std::string byteRun(int first, int last)
{
    std::string bytes;
    for (int b = first; b <= last; ++b) {
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

// ---- AES-GCM -------------------------------------------------------------------------------------------

// Test cases from McGrew and Viega, "The Galois/Counter Mode of Operation (GCM)", with 96-bit IVs and no
// additional data (the only form the combined box uses).
struct GcmVector {
    // Every field is hex text, and the box these rows expect is nonce, ciphertext and tag
    // concatenated in that order.
    const char* name;
    const char* key;
    const char* nonce;
    const char* plaintext;
    const char* ciphertext;
    const char* tag;
};

// 128 hex digits make a 64-byte, four-block plaintext that three of the rows share.
constexpr const char* kGcmPlaintext = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";

// Keys of 16, 24 and 32 bytes select AES-128, -192 and -256. The empty row checks a box made of
// only a nonce and a tag.
const GcmVector kGcmVectors[] = {
    {"case3_aes128", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", kGcmPlaintext,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
     "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {"case9_aes192", "feffe9928665731c6d6a8f9467308308feffe9928665731c", "cafebabefacedbaddecaf888",
     kGcmPlaintext,
     "3980ca0b3c00e841eb06fac4872a2757859e1ceaa6efd984628593b40ca1e19c"
     "7d773d00c144c525ac619d18c84a3f4718e2448b2fe324d9ccda2710acade256",
     "9924a7c8587336bfb118024db8674a14"},
    {"case13_aes256_empty", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"case14_aes256_one_block", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {"case15_aes256_four_blocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888", kGcmPlaintext,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
};

void PrintTo(const GcmVector& v, std::ostream* os)
{
    *os << v.name;
}

class AesGcmKnownAnswer : public ::testing::TestWithParam<GcmVector> {};

TEST_P(AesGcmKnownAnswer, SealsToNonceCiphertextTagAndOpensBack)
{
    const GcmVector& v = GetParam();
    const std::string key = fromHex(v.key);
    // Starting error in a failure state lets EXPECT_FALSE(error) prove that a successful seal
    // clears it rather than leaving it as it was.
    std::error_code error = make_error_code(AesGcmError::underlyingCryptoFailure);

    // Passing the nonce explicitly makes the box deterministic, so it can be compared with the
    // vector.
    const auto box = AesGcm::seal(key, fromHex(v.plaintext), fromHex(v.nonce), error);
    ASSERT_TRUE(box) << error.message();
    EXPECT_FALSE(error);
    // The layout is a 12-byte nonce, then ciphertext as long as the plaintext, then a 16-byte tag.
    EXPECT_EQ(toHex(*box), std::string(v.nonce) + v.ciphertext + v.tag);

    // open takes the nonce back out of the box, so only the key is passed.
    const auto opened = AesGcm::open(key, *box, error);
    ASSERT_TRUE(opened) << error.message();
    EXPECT_EQ(toHex(*opened), v.plaintext);
}

INSTANTIATE_TEST_SUITE_P(GcmSpec, AesGcmKnownAnswer, ::testing::ValuesIn(kGcmVectors),
                         [](const auto& info) { return std::string(info.param.name); });

// 32 bytes with the values 0 to 31, so an AES-256 key.
const std::string kKey = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

TEST(AesGcmTest, FreshNonceEverySealAndBoxLengthIsNoncePlusTextPlusTag)
{
    std::error_code error;
    std::set<std::string> nonces;
    for (int i = 0; i < 16; ++i) {
        const auto box = AesGcm::seal(kKey, "jonas@example.com", error);
        ASSERT_TRUE(box) << error.message();
        // 12 + 17 + 16: the 17-byte value gives a 45-byte box. Sixteen distinct nonces show that
        // no seal here reused one.
        EXPECT_EQ(box->size(), 12u + 17u + 16u);
        nonces.insert(box->substr(0, AesGcm::kNonceSize));
        EXPECT_EQ(AesGcm::open(kKey, *box, error), "jonas@example.com");
    }
    EXPECT_EQ(nonces.size(), 16u);
}

TEST(AesGcmTest, EmptyValueIsA28ByteBoxOf40Base64Characters)
{
    std::error_code error;
    // An empty value gives 12 + 0 + 16 = 28 bytes. Base64 turns that into ten 4-character groups,
    // the last ending in "==" since 28 mod 3 is 1.
    const auto box = AesGcm::seal(kKey, "", error);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->size(), 28u);
    const std::string column = Base64::encode(*box);
    EXPECT_EQ(column.size(), 40u);
    const auto decoded = Base64::decode(column);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(AesGcm::open(kKey, *decoded, error), "");
    EXPECT_FALSE(error);
}

TEST(AesGcmTest, EveryAlteredByteFailsAuthenticationAndYieldsNoPlaintext)
{
    std::error_code error;
    const auto box = AesGcm::seal(kKey, "#ff8800", error);
    ASSERT_TRUE(box);
    // Flipping the low bit of each byte in turn covers the nonce, the ciphertext and the tag.
    // Every flip must fail authentication and yield no plaintext at all.
    for (std::size_t i = 0; i < box->size(); ++i) {
        std::string tampered = *box;
        tampered[i] = static_cast<char>(tampered[i] ^ 0x01);
        EXPECT_EQ(AesGcm::open(kKey, tampered, error), std::nullopt) << "byte " << i;
        EXPECT_EQ(error, AesGcmError::authenticationFailure) << "byte " << i;
    }
}

TEST(AesGcmTest, OpenFailuresNameTheirReason)
{
    std::error_code error;
    const auto box = AesGcm::seal(kKey, "secret", error);
    ASSERT_TRUE(box);
    std::string otherKey = kKey;
    // Flipping the top bit of the last byte keeps the key at 32 bytes, so the failure comes from
    // authentication, not from the key size.
    otherKey[31] = static_cast<char>(otherKey[31] ^ 0x80);

    struct Case {
        const char* name;
        std::string key;
        std::string combined;
        AesGcmError expected;
        const char* message;
    };
    // The box for "secret" is 12 + 6 + 16 = 34 bytes. Below 28 bytes there is no room for nonce
    // and tag, which is a size error, but the 33-byte truncated box still parses and fails
    // authentication.
    const std::vector<Case> cases = {
        {"wrong key", otherKey, *box, AesGcmError::authenticationFailure, "authenticationFailure"},
        {"27 bytes", kKey, box->substr(0, 27), AesGcmError::incorrectParameterSize, "incorrectParameterSize"},
        {"empty box", kKey, "", AesGcmError::incorrectParameterSize, "incorrectParameterSize"},
        {"truncated tag", kKey, box->substr(0, box->size() - 1), AesGcmError::authenticationFailure,
         "authenticationFailure"},
        {"31-byte key", kKey.substr(0, 31), *box, AesGcmError::incorrectKeySize, "incorrectKeySize"},
        {"empty key", "", *box, AesGcmError::incorrectKeySize, "incorrectKeySize"},
        {"33-byte key", kKey + "x", *box, AesGcmError::incorrectKeySize, "incorrectKeySize"},
    };
    for (const auto& c : cases) {
        // Clearing before each case keeps the previous case's error from satisfying this one.
        error.clear();
        EXPECT_EQ(AesGcm::open(c.key, c.combined, error), std::nullopt) << c.name;
        EXPECT_EQ(error, c.expected) << c.name;
        // message() must return exactly the enumerator's name.
        EXPECT_EQ(error.message(), c.message) << c.name;
    }
}

TEST(AesGcmTest, SealRefusesKeysAndNoncesOfTheWrongSize)
{
    std::error_code error;
    // Only 16, 24 and 32 bytes are valid key sizes, so each of these is refused before any
    // encryption.
    for (std::size_t size : {0u, 15u, 17u, 31u, 33u, 64u}) {
        EXPECT_EQ(AesGcm::seal(std::string(size, 'k'), "x", error), std::nullopt) << size;
        EXPECT_EQ(error, AesGcmError::incorrectKeySize) << size;
    }
    // The nonce must be exactly 12 bytes. Both shorter and longer ones are a parameter-size error.
    for (std::size_t size : {0u, 8u, 11u, 13u, 16u}) {
        EXPECT_EQ(AesGcm::seal(kKey, "x", std::string(size, 'n'), error), std::nullopt) << size;
        EXPECT_EQ(error, AesGcmError::incorrectParameterSize) << size;
    }
    // The 16- and 24-byte keys a secret store may hold are accepted as AES-128/192.
    for (std::size_t size : {16u, 24u}) {
        const std::string key(size, 'k');
        const auto box = AesGcm::seal(key, "value", error);
        ASSERT_TRUE(box) << size;
        EXPECT_EQ(AesGcm::open(key, *box, error), "value");
        // A box made with one key size does not open with a 32-byte key. It fails, rather than
        // being read with a different key length.
        EXPECT_EQ(AesGcm::open(kKey, *box, error), std::nullopt) << "a 32-byte key opens a 16/24-byte box";
    }
}

// ---- Base64 --------------------------------------------------------------------------------------------

TEST(Base64Test, Rfc4648VectorsEncodeAndDecode)
{
    // Inputs of one to six bytes cover every padding case: 1 byte gives "==", 2 bytes give "=",
    // and 3 bytes give none.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Base64::encode(bytes), text);
        EXPECT_EQ(Base64::decode(text), bytes) << text;
    }
}

TEST(Base64Test, EveryByteValueRoundTripsAtEveryPaddingLength)
{
    const std::string all = byteRun(0, 255);
    // Lengths 256, 257 and 258 are 1, 2 and 0 mod 3, so all three padding cases carry every byte
    // value. The explicit length 2 keeps the NUL in the appended pair.
    for (std::size_t length : {254u, 255u, 256u}) {
        const std::string bytes = all.substr(0, length) + std::string("\0\xff", 2);
        const std::string text = Base64::encode(bytes);
        // The output must use only the standard alphabet and '='.
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(Base64::decode(text), bytes);
    }
}

TEST(Base64Test, DecodeRejectsAnythingButStrictStandardBase64)
{
    const char* invalid[] = {
        "Zg",              // padding left off
        "Zg=",             // padding short
        "Zm9vY",           // length 1 mod 4
        "Z===",            // three padding characters
        "Zg==Zg==",        // padding in the middle
        "=Zg=",            // padding first
        "Zm9v YmFy",       // white space inside
        "Zm9vYmFy\n",      // trailing line break
        " Zm9vYmFy",       // leading white space
        "Zm9-YmFy",        // URL-safe alphabet
        "Zm9_YmFy",        // URL-safe alphabet
        "Zm9vYm\xc3\xa9",  // non-ASCII
    };
    for (const char* text : invalid) {
        EXPECT_EQ(Base64::decode(text), std::nullopt) << '"' << text << '"';
    }
    // Building the std::string with length 8 keeps the zero byte that a const char* would cut the
    // text at.
    EXPECT_EQ(Base64::decode(std::string("Zm9v\0mFy", 8)), std::nullopt) << "embedded NUL";
}

TEST(Base64Test, BitsLeftOverUnderThePaddingAreIgnored)
{
    // 'h' (33) sets bits below the padding that "Zg==" (g = 32) leaves clear. 25<<2 | 33>>4 is
    // still 102, 'f', and the low bits are dropped.
    EXPECT_EQ(Base64::decode("Zh=="), "f");
    EXPECT_EQ(Base64::decode("Zm9="), "fo");
    EXPECT_EQ(Base64::decode("Zm9vYh=="), "foob");
}

// ---- SHA-256 -------------------------------------------------------------------------------------------

TEST(Sha256Test, Fips180Vectors)
{
    // The million-byte message runs the hash over many blocks, not only over one or two.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [message, digest] : vectors) {
        // hexDigest is the lowercase hex of the 32-byte digest, and hash returns the same digest
        // as raw bytes.
        EXPECT_EQ(Sha256::hexDigest(message), digest) << message.size() << " bytes";
        EXPECT_EQ(Sha256::hash(message), fromHex(digest)) << message.size() << " bytes";
    }
}

// ---- HKDF ----------------------------------------------------------------------------------------------

TEST(HkdfTest, Rfc5869Sha256Cases)
{
    struct Case {
        std::string ikm, salt, info;
        std::size_t length;
        std::string okm;
    };
    // The cases cover short inputs, long inputs with 82 bytes of output spanning three 32-byte
    // blocks, and an empty salt and info.
    const Case cases[] = {
        {std::string(22, '\x0b'), fromHex("000102030405060708090a0b0c"), fromHex("f0f1f2f3f4f5f6f7f8f9"), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {byteRun(0x00, 0x4f), byteRun(0x60, 0xaf), byteRun(0xb0, 0xff), 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
         "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {std::string(22, '\x0b'), "", "", 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto okm = Hkdf::deriveSha256(c.ikm, c.salt, c.info, c.length);
        ASSERT_TRUE(okm) << "case " << i + 1;
        EXPECT_EQ(toHex(*okm), c.okm) << "case " << i + 1;
    }
}

TEST(HkdfTest, LengthBoundsAndEmptyKeyMaterial)
{
    // A length of zero and anything beyond kMaxLength both yield no key material rather than a
    // truncated result.
    EXPECT_EQ(Hkdf::deriveSha256("ikm", "salt", "info", 0), std::nullopt);
    EXPECT_EQ(Hkdf::deriveSha256("ikm", "salt", "info", Hkdf::kMaxLength + 1), std::nullopt);
    const auto longest = Hkdf::deriveSha256("ikm", "salt", "info", Hkdf::kMaxLength);
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->size(), Hkdf::kMaxLength);
    // Output is a prefix-stable stream: a shorter request is the start of a longer one.
    EXPECT_EQ(Hkdf::deriveSha256("ikm", "salt", "info", 32), longest->substr(0, 32));

    // An empty passphrase still derives a key, and a different one per salt.
    const auto a = Hkdf::deriveSha256("", std::string(16, 'a'), "quillmarker-sync-v2", 32);
    const auto b = Hkdf::deriveSha256("", std::string(16, 'b'), "quillmarker-sync-v2", 32);
    ASSERT_TRUE(a && b);
    // 32 bytes is the key size kKey uses with AesGcm above.
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
}

// ---- Secure random -------------------------------------------------------------------------------------

TEST(SecureRandomTest, GivesExactlyTheCountAskedForAndFreshBytes)
{
    // A zero count gives an empty string, not a failure.
    EXPECT_EQ(SecureRandom::bytes(0), std::string());
    std::set<std::string> draws;
    for (int i = 0; i < 8; ++i) {
        const auto key = SecureRandom::bytes(32);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->size(), 32u);
        draws.insert(*key);
    }
    // Eight distinct 32-byte draws show that each call produces fresh bytes.
    EXPECT_EQ(draws.size(), 8u);
    // A large draw is not mostly zero bytes (a buffer left unfilled would be).
    const auto large = SecureRandom::bytes(1 << 16);
    ASSERT_TRUE(large);
    // Each random byte is zero with chance 1/256, so about 256 zeros are expected in 65536 bytes.
    // The bound of 512 is twice that.
    EXPECT_LT(std::count(large->begin(), large->end(), '\0'), (1 << 16) / 128);
}

}  // namespace
}  // namespace qm
