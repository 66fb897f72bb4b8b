#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/ConcurrentQueue.h"
#include "store/DatabaseManagerTest.h"
#include "store/PrivacyFirewall.h"

namespace qm::test {
namespace {

// A firewall over a seeded rules database whose background refreshes wait
// until the test runs them.
class PrivacyFirewallTest : public DatabaseManagerTest {
protected:
    std::unique_ptr<PrivacyFirewall> makeFirewall()
    {
        return std::make_unique<PrivacyFirewall>(*db, [this](std::function<void()> task) {
            std::lock_guard lock(mutex);
            queued.push_back(std::move(task));
        });
    }

    std::size_t queuedCount()
    {
        std::lock_guard lock(mutex);
        return queued.size();
    }

    void runQueued()
    {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex);
            tasks.swap(queued);
        }
        for (auto& task : tasks) {
            task();
        }
    }

    std::mutex mutex;
    std::vector<std::function<void()>> queued;
};

TEST_F(PrivacyFirewallTest, ExcludesApplicationsOfTheListInAnyLetterCase)
{
    ASSERT_TRUE(db->addExclusion("Com.Example.Vault", "app", "test"));
    ASSERT_TRUE(db->addExclusion("com.example.site", "domain", "not an application"));
    const auto firewall = makeFirewall();

    EXPECT_TRUE(firewall->isAppExcluded("com.example.VAULT"));
    EXPECT_TRUE(firewall->isAppExcluded("com.example.vault"));
    EXPECT_TRUE(firewall->isAppExcluded("COM.1PASSWORD.1PASSWORD"));  // seeded
    EXPECT_FALSE(firewall->isAppExcluded("com.example.site"));
    EXPECT_FALSE(firewall->isAppExcluded("com.example.editor"));
    EXPECT_FALSE(firewall->isAppExcluded(""));
    EXPECT_EQ(queuedCount(), 0u);
}

// The list is read again only once it has been changed: time alone, however
// long, reads nothing, and a change made through the database is looked at by
// the next lookup, which still answers from the list it has.
TEST_F(PrivacyFirewallTest, ListIsReadAgainOnlyAfterItChanged)
{
    const auto firewall = makeFirewall();
    clock.advance(24 * 3600);
    EXPECT_FALSE(firewall->isAppExcluded("com.example.late"));
    EXPECT_FALSE(firewall->needsRefresh());
    EXPECT_EQ(queuedCount(), 0u) << "an unchanged list is not read again";

    ASSERT_TRUE(db->addExclusion("com.example.late", "app", "added after the load"));
    EXPECT_TRUE(firewall->needsRefresh()) << "no time need pass";
    EXPECT_FALSE(firewall->isAppExcluded("com.example.late"));  // the old list answers
    EXPECT_FALSE(firewall->isAppExcluded("com.example.late"));  // no second refresh while one is queued
    EXPECT_EQ(queuedCount(), 1u);

    runQueued();
    EXPECT_TRUE(firewall->isAppExcluded("com.example.late"));
    EXPECT_EQ(queuedCount(), 0u);

    ASSERT_TRUE(db->deleteExclusion("com.example.late"));
    EXPECT_TRUE(firewall->isAppExcluded("com.example.late"));
    runQueued();
    EXPECT_FALSE(firewall->isAppExcluded("com.example.late"));
    EXPECT_FALSE(firewall->needsRefresh());
}

// The version lets the event tap keep a verdict until the list changes: it
// moves with every change of the list and with nothing else. The tap's reads
// (the version, the cached verdict, whether a refresh is needed) start
// nothing; it starts the refresh of a changed list after the key.
TEST_F(PrivacyFirewallTest, ExclusionsVersionMovesExactlyWhenTheListChanges)
{
    const auto firewall = makeFirewall();
    const std::uint64_t loaded = firewall->exclusionsVersion();
    EXPECT_FALSE(firewall->needsRefresh());

    // A write that leaves the applications as they were: read again, the
    // version stays.
    ASSERT_TRUE(db->deleteExclusion("com.example.never-there"));
    EXPECT_EQ(firewall->exclusionsVersion(), loaded);
    EXPECT_FALSE(firewall->isAppExcludedInCache("com.example.editor"));
    EXPECT_TRUE(firewall->needsRefresh());
    EXPECT_EQ(queuedCount(), 0u) << "the tap's reads start no refresh";
    firewall->refreshIfStale();
    firewall->refreshIfStale();
    EXPECT_EQ(queuedCount(), 1u) << "one refresh";
    EXPECT_FALSE(firewall->needsRefresh()) << "one is under way";
    runQueued();
    EXPECT_EQ(firewall->exclusionsVersion(), loaded);
    EXPECT_FALSE(firewall->needsRefresh());
    firewall->refreshIfStale();
    EXPECT_EQ(queuedCount(), 0u) << "fresh again: nothing more to refresh";

    // An application added: the version moves once the refresh has read it.
    ASSERT_TRUE(db->addExclusion("com.example.late", "app", "added after the load"));
    EXPECT_EQ(firewall->exclusionsVersion(), loaded);
    EXPECT_FALSE(firewall->isAppExcludedInCache("com.example.late"));
    firewall->refreshIfStale();
    runQueued();
    EXPECT_TRUE(firewall->isAppExcludedInCache("com.example.late"));
    const std::uint64_t added = firewall->exclusionsVersion();
    EXPECT_NE(added, loaded);
    EXPECT_TRUE(firewall->isAppExcluded("com.example.late"));

    // And removed again.
    ASSERT_TRUE(db->deleteExclusion("com.example.late"));
    EXPECT_EQ(firewall->exclusionsVersion(), added);
    firewall->refreshIfStale();
    runQueued();
    EXPECT_NE(firewall->exclusionsVersion(), added);
    EXPECT_FALSE(firewall->isAppExcluded("com.example.late"));
}

TEST_F(PrivacyFirewallTest, RefreshQueuedBeforeTheFirewallWentDoesNothing)
{
    auto firewall = makeFirewall();
    ASSERT_TRUE(db->addExclusion("com.example.late", "app", ""));
    firewall->isAppExcluded("x");
    ASSERT_EQ(queuedCount(), 1u);
    firewall.reset();
    db.reset();  // nothing may touch the database any more
    runQueued();
}

TEST_F(PrivacyFirewallTest, RefreshesRunThroughTheGivenRunnerWhichMustBeThere)
{
    EXPECT_THROW(PrivacyFirewall(*db, {}), std::invalid_argument);
    ConcurrentQueue background("com.quillmarker.test.background", 2);
    PrivacyFirewall firewall(
        *db, [&background](std::function<void()> task) { background.async(std::move(task)); });
    ASSERT_TRUE(db->addExclusion("com.example.bg", "app", ""));
    bool excluded = firewall.isAppExcluded("com.example.bg");
    for (int i = 0; i < 2000 && !excluded; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        excluded = firewall.isAppExcluded("com.example.bg");
    }
    EXPECT_TRUE(excluded);
}

TEST(PrivacyFirewallUnavailableDatabaseTest, NothingIsExcludedButTextChecksStillWork)
{
    SimClock clock;
    UserDefaults defaults("");
    DatabaseManager database(clock, std::nullopt, defaults);
    PrivacyFirewall firewall(database, [](std::function<void()> task) { task(); });
    EXPECT_FALSE(firewall.isAppExcluded("com.1password.1password"));
    EXPECT_TRUE(firewall.isSafeToProcess("buy milk", "com.1password.1password", std::nullopt));
    EXPECT_FALSE(firewall.isSafeToProcess("AKIAABCDEFGHIJKLMNOP", "com.example.editor", std::nullopt));
}

struct SafetyCase {
    const char* name;
    std::string text;
    std::optional<std::string> fieldType;
    const char* app;
    bool safe;
};

void PrintTo(const SafetyCase& c, std::ostream* os)
{
    *os << c.name;
}

class PrivacyFirewallSafetyTest : public PrivacyFirewallTest,
                                  public ::testing::WithParamInterface<SafetyCase> {};

TEST_P(PrivacyFirewallSafetyTest, DecidesWhetherTextMayBeKept)
{
    const auto& c = GetParam();
    ASSERT_TRUE(db->addExclusion("com.example.vault", "app", ""));
    const auto firewall = makeFirewall();
    EXPECT_EQ(firewall->isSafeToProcess(c.text, c.app, c.fieldType), c.safe);
}

const char* const kEditor = "com.example.editor";

INSTANTIATE_TEST_SUITE_P(
    Cases, PrivacyFirewallSafetyTest,
    ::testing::Values(
        SafetyCase{"PlainText", "buy milk tomorrow", std::nullopt, kEditor, true},
        SafetyCase{"SecureField", "hello", std::string("AXSecureTextField"), kEditor, false},
        SafetyCase{"PasswordField", "hello", std::string("NewPasswordInput"), kEditor, false},
        SafetyCase{"FieldTypeIsCaseSensitive", "hello", std::string("password"), kEditor, true},
        SafetyCase{"OtherFieldType", "hello", std::string("AXSearchField"), kEditor, true},
        SafetyCase{"ExcludedApplication", "hello", std::nullopt, "COM.EXAMPLE.VAULT", false},
        SafetyCase{"PrivateKey", "-----BEGIN RSA PRIVATE KEY-----\nMIIE", std::nullopt, kEditor, false},
        SafetyCase{"CertificateIsNoPrivateKey", "-----BEGIN CERTIFICATE-----\nMIIE", std::nullopt, kEditor,
                   true},
        SafetyCase{"AccessKeyId", "key AKIAABCDEFGHIJKLMNOP here", std::nullopt, kEditor, false},
        SafetyCase{"AccessKeyIdOneShort", "key AKIAABCDEFGHIJKLMNO here", std::nullopt, kEditor, true},
        SafetyCase{"StripeLiveKey", "sk_live_abcdefghijklmnopqrstuvwx", std::nullopt, kEditor, false},
        SafetyCase{"SlackToken", "token xoxb-1234-abcd", std::nullopt, kEditor, false},
        SafetyCase{"MongoConnection", "mongodb+srv://admin:hunter2@cluster0", std::nullopt, kEditor, false},
        SafetyCase{"PostgresConnection", "postgres://app:secret@db:5432/x", std::nullopt, kEditor, false},
        SafetyCase{"LowercaseRunIsNoToken", "abcdefghij0123456789", std::nullopt, kEditor, true},
        SafetyCase{"OneCapitalMakesAToken", "abcdefghij0123456789X", std::nullopt, kEditor, false},
        SafetyCase{"NineteenCharactersAreNoToken", "Abcdefghij012345678", std::nullopt, kEditor, true},
        SafetyCase{"CardWithSpaces", "card 4111 1111 1111 1111 exp", std::nullopt, kEditor, false},
        SafetyCase{"CardWithHyphens", "4111-1111-1111-1111", std::nullopt, kEditor, false},
        SafetyCase{"DigitsFailingLuhn", "4111111111111112", std::nullopt, kEditor, true},
        // Each of the shortest texts each pattern takes, and nothing around it.
        SafetyCase{"ShortestAccessKeyId", "AKIAABCDEFGHIJKLMNOP", std::nullopt, kEditor, false},
        SafetyCase{"ShortestSlackToken", "xoxb-1", std::nullopt, kEditor, false},
        SafetyCase{"ShortestMongoConnection", "mongodb+srv://a:b@", std::nullopt, kEditor, false},
        SafetyCase{"ShortestPostgresConnection", "postgres://a:b@", std::nullopt, kEditor, false},
        SafetyCase{"ShortestToken", "Abcdefghij0123456789", std::nullopt, kEditor, false},
        SafetyCase{"ThirteenDigitCard", "4222222222222", std::nullopt, kEditor, false},
        SafetyCase{"TwelveDigitsAreNoCard", "411111111111", std::nullopt, kEditor, true},
        SafetyCase{"ArabicIndicDigitsNeverMakeACard",
                   "\xD9\xA4\xD9\xA1\xD9\xA1\xD9\xA1 \xD9\xA1\xD9\xA1\xD9\xA1\xD9\xA1 "
                   "\xD9\xA1\xD9\xA1\xD9\xA1\xD9\xA1 "
                   "\xD9\xA1\xD9\xA1\xD9\xA1\xD9\xA1",
                   std::nullopt, kEditor, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Typing as the typing context keeps it: characters added and taken off
// the end, the oldest ones cut off past a limit, and the buffer emptied when
// the firewall refuses it. At each step the check of what changed answers as
// the check of the whole text does.
TEST_F(PrivacyFirewallTest, CheckingOnlyWhatAnEditChangedAnswersAsCheckingTheWholeText)
{
    const auto firewall = makeFirewall();
    const std::vector<std::string> pieces = {"AKIA",
                                             "ABCDEFGHIJKLMNOP",
                                             "sk_live_",
                                             "abcdefghijklmnopqrstuvwx",
                                             "xoxb-",
                                             "mongodb+srv://",
                                             "postgres://",
                                             "admin",
                                             ":",
                                             "@",
                                             "4111 1111 1111 1111",
                                             "4111-1111",
                                             "9",
                                             "0",
                                             "1",
                                             " ",
                                             "  ",
                                             "\n",
                                             "=",
                                             "/",
                                             "+",
                                             "_",
                                             "-",
                                             "the ",
                                             "Abc",
                                             "x9Z",
                                             "\xC3\xA9",
                                             "\xD9\xA4",
                                             "\xE2\x80\x83",
                                             "-----BEGIN",
                                             "PRIVATE KEY-----",
                                             "."};
    std::mt19937 random(49);
    int refused = 0;
    int cutAndChecked = 0;
    for (int script = 0; script < 400; ++script) {
        const std::size_t limit = std::uniform_int_distribution<std::size_t>(6, 48)(random);
        std::string buffer;
        bool bufferSafe = true;
        for (int step = 0; step < 40; ++step) {
            const std::string before = buffer;
            std::size_t kept = bufferSafe ? buffer.size() : 0;
            if (!buffer.empty() && std::uniform_int_distribution<int>(0, 5)(random) == 0) {
                std::size_t last = buffer.size() - 1;
                while (last > 0 && (static_cast<unsigned char>(buffer[last]) & 0xC0) == 0x80) {
                    --last;
                }
                buffer.resize(last);
                kept = std::min(kept, buffer.size());
            } else {
                buffer += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
            }
            // Past the limit (in bytes here, whole characters kept), the oldest go.
            std::size_t cut = 0;
            while (buffer.size() - cut > limit) {
                ++cut;
                while (cut < buffer.size() && (static_cast<unsigned char>(buffer[cut]) & 0xC0) == 0x80) {
                    ++cut;
                }
            }
            buffer.erase(0, cut);
            kept = kept > cut ? kept - cut : 0;

            const bool whole = firewall->isSafeToProcess(buffer, kEditor, std::nullopt);
            const bool edited = firewall->isEditedTextSafeToProcess(buffer, kept, cut > 0, kEditor);
            ASSERT_EQ(edited, whole) << "from \"" << before << "\" to \"" << buffer << "\", " << kept
                                     << " bytes kept, " << cut << " cut";
            refused += whole ? 0 : 1;
            cutAndChecked += cut > 0 && kept > 0 ? 1 : 0;
            bufferSafe = whole;
            if (!whole) {
                buffer.clear();
            }
        }
    }
    // The scripts reach what is refused, also by an edit of a text let through.
    EXPECT_GT(refused, 100);
    EXPECT_GT(cutAndChecked, 1000);
}

// Text typed one character at a time ("\b" is Delete), checked after each key
// as the typing context checks it, and the text typed so far when it was first
// refused: nothing for text that is never refused.
struct TypedSecretCase {
    const char* name;
    std::string typed;
    std::optional<std::string> refusedAfter;
};

void PrintTo(const TypedSecretCase& c, std::ostream* os)
{
    *os << c.name;
}

class PrivacyFirewallTypedSecretTest : public PrivacyFirewallTest,
                                       public ::testing::WithParamInterface<TypedSecretCase> {};

TEST_P(PrivacyFirewallTypedSecretTest, RefusesTheSecretAtTheKeyThatCompletesIt)
{
    const auto& c = GetParam();
    const auto firewall = makeFirewall();
    // A short sliding buffer, so that long text has its beginning cut off.
    constexpr std::size_t limit = 64;
    const auto isContinuation = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; };
    std::string typedSoFar;
    std::string buffer;
    std::optional<std::string> refusedAfter;
    for (std::size_t at = 0; at < c.typed.size() && !refusedAfter;) {
        std::size_t next = at + 1;
        while (next < c.typed.size() && isContinuation(c.typed[next])) {
            ++next;
        }
        const std::string key = c.typed.substr(at, next - at);
        at = next;
        std::size_t kept = buffer.size();
        if (key == "\b") {
            while (!buffer.empty() && isContinuation(buffer.back())) {
                buffer.pop_back();
            }
            if (!buffer.empty()) {
                buffer.pop_back();
            }
            kept = buffer.size();
        } else {
            buffer += key;
        }
        typedSoFar += key;
        std::size_t cut = 0;
        while (buffer.size() - cut > limit) {
            ++cut;
            while (cut < buffer.size() && isContinuation(buffer[cut])) {
                ++cut;
            }
        }
        buffer.erase(0, cut);
        kept = kept > cut ? kept - cut : 0;
        if (!firewall->isEditedTextSafeToProcess(buffer, kept, cut > 0, kEditor)) {
            refusedAfter = typedSoFar;
        }
    }
    EXPECT_EQ(refusedAfter, c.refusedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrivacyFirewallTypedSecretTest,
    ::testing::Values(
        TypedSecretCase{"Prose", "Café crème at 9:30, naïve résumé? Ok. Thanks, see you at the door.", {}},
        TypedSecretCase{"CyrillicProse", "Привет, как дела? Всё хорошо, спасибо! Увидимся в 9:30.", {}},
        TypedSecretCase{"AccessKeyIdInProse", "key AKIAABCDEFGHIJKLMNOP here", "key AKIAABCDEFGHIJKLMNOP"},
        TypedSecretCase{"AccessKeyIdOneShort", "key AKIAABCDEFGHIJKLMNO here", {}},
        TypedSecretCase{"AccessKeyIdCaughtBeforeItRunsOn", "AKIAABCDEFGHIJKLMNOPQ", "AKIAABCDEFGHIJKLMNOP"},
        TypedSecretCase{"StripeLiveKey", "sk_live_abcdefghijklmnopqrstuvwx",
                        "sk_live_abcdefghijklmnopqrstuvwx"},
        TypedSecretCase{"SlackToken", "token xoxb-1234-abcd", "token xoxb-1"},
        TypedSecretCase{"SlackWordWithoutHyphen", "xoxbox and xoxo", {}},
        TypedSecretCase{"MongoConnection", "mongodb+srv://admin:hunter2@cluster0",
                        "mongodb+srv://admin:hunter2@"},
        TypedSecretCase{"PostgresConnection", "see postgres://app:secret@db:5432/x",
                        "see postgres://app:secret@"},
        TypedSecretCase{"PostgresWithoutPassword", "postgres://app@db:5432/x", {}},
        TypedSecretCase{"TokenInProse", "the key is Abcdefghij0123456789 ok",
                        "the key is Abcdefghij0123456789"},
        TypedSecretCase{"LongWordIsNoToken", "Incomprehensibilities and Antidisestablishmentarianism", {}},
        TypedSecretCase{"LowercaseRunIsNoToken", "abcdefghij0123456789abc", {}},
        TypedSecretCase{"CardWithSpaces", "card 4111 1111 1111 1111 exp", "card 4111 1111 1111 1111"},
        TypedSecretCase{"CardWithHyphens", "4111-1111-1111-1111", "4111-1111-1111-1111"},
        TypedSecretCase{"CardMendedWithDelete", "4111111111111112\b1", "4111111111111112\b1"},
        TypedSecretCase{"CardAfterCyrillic", "Привет, как дела? Всё хорошо! Карта 4111 1111 1111 1111",
                        "Привет, как дела? Всё хорошо! Карта 4111 1111 1111 1111"},
        TypedSecretCase{"CardDigitsAmongCyrillic", "в 4111 к 1111 д 1111 е 1111", {}},
        TypedSecretCase{"ArabicIndicDigitsNeverMakeACard",
                        "\xD9\xA4\xD9\xA1\xD9\xA1\xD9\xA1 \xD9\xA1\xD9\xA1\xD9\xA1\xD9\xA1 "
                        "\xD9\xA1\xD9\xA1\xD9\xA1\xD9\xA1 \xD9\xA1\xD9\xA1\xD9\xA1\xD9\xA1",
                        {}},
        TypedSecretCase{"TwelveDigitsAreNoCard", "call 411111111111 now", {}},
        TypedSecretCase{"PrivateKeyHeader", "-----BEGIN RSA PRIVATE KEY-----\nMIIE",
                        "-----BEGIN RSA PRIVATE KEY-----"},
        TypedSecretCase{"PrivateKeyMarkersFarApart", "-----BEGIN notes, an aside, then PRIVATE KEY----- end",
                        "-----BEGIN notes, an aside, then PRIVATE KEY-----"},
        TypedSecretCase{
            "PrivateKeyMarkerGoneBeforeTheOther",
            "-----BEGIN notes, and a long aside that pushes it out of the buffer, PRIVATE KEY-----",
            {}},
        TypedSecretCase{"PrivateKeyMarkersReversed", "PRIVATE KEY----- then -----BEGIN",
                        "PRIVATE KEY----- then -----BEGIN"},
        TypedSecretCase{"CertificateIsNoPrivateKey", "-----BEGIN CERTIFICATE-----\nMIIE", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
