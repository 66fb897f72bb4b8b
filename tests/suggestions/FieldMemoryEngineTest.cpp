#include "suggestions/FieldMemoryEngine.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/Base64.h"
#include "base/Log.h"
#include "suggestions/EncryptedColumnValue.h"
#include "suggestions/FieldMemoryRig.h"

namespace qm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Texts = std::vector<std::string>;

constexpr const char* kSafari = "com.apple.Safari";
constexpr const char* kAbcHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string testKey()
{
    std::string key;
    for (int i = 0; i < 32; ++i) {
        key.push_back(static_cast<char>(i));
    }
    return key;
}

class FieldMemoryEngineTest : public FieldMemoryRig {
protected:
    void learn(FieldContext context, const std::string& value,
               const std::optional<std::string>& label = "Email", const std::string& app = kSafari,
               const std::optional<std::string>& domain = "example.com")
    {
        engine->learnFieldValue(context, label, value, app, domain);
        drain();  // the database takes the time when it writes the row
    }

    Texts suggestions(FieldContext context, const std::string& prefix = "",
                      const std::optional<std::string>& domain = "example.com")
    {
        return engine->getSuggestions(context, kSafari, domain, prefix);
    }
};

TEST_F(FieldMemoryEngineTest, OpensAValueSealedElsewhereUnderTheStoredKey)
{
    ASSERT_EQ(secrets.save(KeychainHelper::service, FieldMemoryEngine::keyItem, testKey(), std::nullopt),
              errSecSuccess);
    EXPECT_EQ(engine->decrypt("yv66vvrO263eyviI4MzOR9k6KmMnZi2xHjPqUGCM0IloYH8su/kV25q4zQzK"),
              "jonas@example.com");
    EXPECT_EQ(secrets.saveCount(), 1u);  // the test's own: no key was created
}

TEST_F(FieldMemoryEngineTest, StoresTheTrimmedValueSealedWithItsHash)
{
    clock.set(1'700'000'000.0);
    learn(FieldContext::email, "  abc \n");
    drain();

    const auto rows = storedRows();
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    EXPECT_EQ(row.at("field_context"), "email");
    EXPECT_EQ(row.at("app_bundle_id"), kSafari);
    EXPECT_EQ(row.at("domain"), "example.com");
    EXPECT_EQ(row.at("field_label"), "Email");
    EXPECT_EQ(row.at("value_hash"), kAbcHash);
    EXPECT_EQ(row.at("frequency"), "1");
    EXPECT_EQ(row.at("last_used"), "1700000000.0");

    // A 32-byte key was made and saved; the column opens under it and nothing else.
    const auto key = storedKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);
    EXPECT_EQ(EncryptedColumnValue::open(*key, row.at("value_encrypted")), "abc");
    EXPECT_EQ(row.at("value_encrypted").size(), 4 * ((28 + 3 + 2) / 3));
}

TEST_F(FieldMemoryEngineTest, RepeatsAreCountedByHashWithoutDecrypting)
{
    learn(FieldContext::email, "jonas@example.com");
    clock.advance(30);
    learn(FieldContext::email, "jonas@example.com ");
    learn(FieldContext::email, "joan@example.com");
    // No domain and no label: still one row per value.
    learn(FieldContext::search, "weather", std::nullopt, kSafari, std::nullopt);
    learn(FieldContext::search, "weather", std::nullopt, kSafari, std::nullopt);
    drain();

    const auto rows = storedRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].at("frequency"), "2");
    EXPECT_EQ(rows[1].at("frequency"), "1");
    EXPECT_EQ(rows[2].at("frequency"), "2");
    EXPECT_EQ(rows[2].at("domain"), "<null>");
    EXPECT_EQ(rows[2].at("field_label"), "<null>");

    const auto first = engine->encrypt("same");
    const auto second = engine->encrypt("same");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(engine->decrypt(*first), "same");
    EXPECT_EQ(engine->decrypt(*second), "same");
}

TEST_F(FieldMemoryEngineTest, EachSwitchTurnsOffItsOwnContextOnly)
{
    for (const FieldContext context : allFieldContexts) {
        const auto name = FieldMemoryEngine::retentionSwitch(context);
        if (context == FieldContext::password) {
            EXPECT_EQ(name, std::nullopt);
            continue;
        }
        ASSERT_TRUE(name);
        SCOPED_TRACE(std::string(*name));
        ASSERT_TRUE(db->executeNonQuery("DELETE FROM field_memory;"));
        const FieldContext other = context == FieldContext::search ? FieldContext::url : FieldContext::search;

        defaults.set(std::string(*name), false);
        learn(context, "kept out");
        learn(other, "kept in");
        drain();
        const auto rows = storedRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].at("field_context"), rawValue(other));

        // Reading back does not look at the context switches.
        defaults.set(std::string(*name), true);
        learn(context, "now in");
        defaults.set(std::string(*name), false);
        EXPECT_THAT(suggestions(context), ElementsAre("now in"));
        defaults.removeObjectForKey(std::string(*name));
    }

    const std::vector<std::string> names = {
        "isEmailRetentionEnabled",  "isSearchRetentionEnabled",     "isUrlRetentionEnabled",
        "isPhoneRetentionEnabled",  "isCreditCardRetentionEnabled", "isDateRetentionEnabled",
        "isColorRetentionEnabled",  "isCodeRetentionEnabled",       "isPlainTextRetentionEnabled",
        "isNumberRetentionEnabled", "isUnknownRetentionEnabled"};
    std::vector<std::string> actual;
    for (const FieldContext context : allFieldContexts) {
        if (const auto name = FieldMemoryEngine::retentionSwitch(context)) {
            actual.emplace_back(*name);
        }
    }
    EXPECT_EQ(actual, names);
}

TEST_F(FieldMemoryEngineTest, NothingIsLearnedWhereItMustNotBe)
{
    ASSERT_TRUE(db->addExclusion("com.example.Vault", "app", "password manager"));
    PrivacyFirewall excluding{*db, [](std::function<void()> task) { task(); }};
    FieldMemoryEngine guarded{*db, secrets, defaults, excluding};

    struct Case {
        const char* name;
        FieldContext context;
        std::string value;
        std::string app;
    };
    const Case cases[] = {
        {"password field", FieldContext::password, "hunter2", kSafari},
        {"only white space", FieldContext::email, " \n\t\r\n ", kSafari},
        {"empty", FieldContext::email, "", kSafari},
        {"excluded application", FieldContext::email, "me@example.com", "com.example.vault"},
        {"private key", FieldContext::code, "-----BEGIN RSA PRIVATE KEY-----\nMIIE", kSafari},
        {"access key", FieldContext::unknown, "AKIAABCDEFGHIJKLMNOP", kSafari},
        {"card number", FieldContext::creditCard, "4111 1111 1111 1111", kSafari},
        {"random token", FieldContext::search, "aB3dE5fG7hJ9kL1mN3pQ5", kSafari},
    };
    for (const auto& c : cases) {
        guarded.learnFieldValue(c.context, "Label", c.value, c.app, "example.com");
    }
    drain();
    EXPECT_THAT(storedRows(), IsEmpty());
    EXPECT_EQ(storedKey(), std::nullopt);  // nothing needed sealing

    // The live switch stops learning and reading back; only a stored false counts.
    guarded.learnFieldValue(FieldContext::email, "Email", "joan@example.com", kSafari, "example.com");
    defaults.set("isLiveAssistantEnabled", false);
    guarded.learnFieldValue(FieldContext::email, "Email", "jonas@example.com", kSafari, "example.com");
    EXPECT_THAT(guarded.getSuggestions(FieldContext::email, kSafari, "example.com", ""), IsEmpty());
    for (const DefaultsValue& on : {DefaultsValue(true), DefaultsValue("false"), DefaultsValue(0)}) {
        defaults.set("isLiveAssistantEnabled", on);
        EXPECT_THAT(guarded.getSuggestions(FieldContext::email, kSafari, "example.com", ""),
                    ElementsAre("joan@example.com"));
    }
    defaults.set("isEmailRetentionEnabled", "no");
    guarded.learnFieldValue(FieldContext::email, "Email", "jo@example.com", kSafari, "example.com");
    drain();
    EXPECT_EQ(storedRows().size(), 2u);
}

TEST_F(FieldMemoryEngineTest, PrefixSuggestionsMostFrequentThenMostRecent)
{
    clock.set(1000);
    learn(FieldContext::email, "Bjorn");
    learn(FieldContext::email, "Bjorn");
    learn(FieldContext::email, "Bjorn");
    clock.set(2000);
    learn(FieldContext::email, "joan");
    clock.set(3000);
    learn(FieldContext::email, "Jonas");
    learn(FieldContext::email, "Jonas");
    clock.set(3500);
    learn(FieldContext::email, "Émile");
    clock.set(4000);
    learn(FieldContext::email, "jo@example.com");
    clock.set(1500);
    learn(FieldContext::email, "elsewhere", "Email", kSafari, "other.example");

    EXPECT_THAT(suggestions(FieldContext::email, "JO"), ElementsAre("Jonas", "jo@example.com", "joan"));
    EXPECT_THAT(suggestions(FieldContext::email, "é"), ElementsAre("Émile"));
    EXPECT_THAT(suggestions(FieldContext::email, "e"), IsEmpty());  // "É" is not "e"
    // The five most frequent, then most recent rows; the sixth is not read.
    EXPECT_THAT(suggestions(FieldContext::email),
                ElementsAre("Bjorn", "Jonas", "jo@example.com", "Émile", "joan"));
    // Without a domain every domain is a candidate, but the prefix only filters
    // the five rows read, and "elsewhere" is the sixth.
    EXPECT_THAT(suggestions(FieldContext::email, "", std::nullopt),
                ElementsAre("Bjorn", "Jonas", "jo@example.com", "Émile", "joan"));
    EXPECT_THAT(suggestions(FieldContext::email, "else", std::nullopt), IsEmpty());
    EXPECT_THAT(suggestions(FieldContext::email, "else", "other.example"), ElementsAre("elsewhere"));
    EXPECT_THAT(suggestions(FieldContext::search), IsEmpty());
}

TEST_F(FieldMemoryEngineTest, RowsThatNoLongerOpenAreSkipped)
{
    learn(FieldContext::email, "joan@example.com");
    const auto foreign = EncryptedColumnValue::seal(std::string(32, 'x'), "sealed elsewhere");
    ASSERT_TRUE(foreign);
    const std::pair<std::string, std::string> broken[] = {
        {"h-foreign", *foreign}, {"h-garbage", "not base64"}, {"h-empty", ""}, {"h-short", "AAAA"}};
    for (const auto& [hash, box] : broken) {
        for (int i = 0; i < 2; ++i) {  // more often used than the good row
            ASSERT_TRUE(db->insertFieldMemory("email", kSafari, "example.com", "Email", hash, box).get());
        }
    }
    Log::Capture log;
    EXPECT_THAT(suggestions(FieldContext::email), ElementsAre("joan@example.com"));
    EXPECT_EQ(log.count("❌ AES GCM Decryption failed"), 2u);  // the foreign and the short box
}

TEST_F(FieldMemoryEngineTest, FailedKeySaveLearnsNothingAndTheNextCallTriesAgain)
{
    secrets.setSaveStatus(errSecIO);
    {
        Log::Capture log;
        learn(FieldContext::email, "joan@example.com");
        EXPECT_TRUE(log.contains("❌ Failed to save field memory encryption key to Keychain: -36"));
    }
    EXPECT_EQ(engine->encrypt("x"), std::nullopt);
    EXPECT_EQ(engine->decrypt("yv66vvrO263eyviIWwp343Fsx+hs9xsm3ufVpA=="), std::nullopt);
    drain();
    EXPECT_THAT(storedRows(), IsEmpty());
    EXPECT_EQ(secrets.saveCount(), 3u);

    secrets.setSaveStatus(errSecSuccess);
    learn(FieldContext::email, "joan@example.com");
    EXPECT_TRUE(storedKey());
    EXPECT_THAT(suggestions(FieldContext::email), ElementsAre("joan@example.com"));
    EXPECT_EQ(secrets.saveCount(), 4u);
}

TEST_F(FieldMemoryEngineTest, CreationPurgesRowsUnusedFor180Days)
{
    constexpr double kDay = 86400;
    clock.set(1000 * kDay);
    learn(FieldContext::email, "old");
    clock.set(1010 * kDay);
    learn(FieldContext::email, "recent");
    drain();

    clock.set(1190 * kDay);  // "old" is exactly 190 days old, "recent" 180
    const auto restarted = makeEngine(secrets);
    EXPECT_THAT(restarted->getSuggestions(FieldContext::email, kSafari, "example.com", ""),
                ElementsAre("recent"));

    clock.advance(1);
    restarted->purgeOldMemory();
    EXPECT_THAT(restarted->getSuggestions(FieldContext::email, kSafari, "example.com", ""), IsEmpty());
}

}  // namespace
}  // namespace qm::test
