#include "platform/linux/storage/SecretServiceKeychain.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/Log.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "store/KeychainHelper.h"
#include "suggestions/KeychainBridge.h"
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/QtTestApplication.h"
#include "support/TempDir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Class = LegacyKeychain::ItemClass;

// A real Secret Service: gnome-keyring-daemon with only its secrets component,
// its login keyring made and unlocked from a password on standard input, in a
// home of its own, on a private session bus.
class GnomeKeyring {
public:
    explicit GnomeKeyring(PrivateSessionBus& bus) : bus_(bus)
    {
        const fs::path home = folder_.path() / "home";
        const fs::path runtime = folder_.path() / "runtime";
        fs::create_directories(home);
        fs::create_directories(runtime);
        chmod(runtime.c_str(), 0700);
        std::ofstream(folder_.path() / "password") << "test-login";
        daemon_ =
            ChildProcess({"sh", "-c",
                          "HOME='" + home.string() + "' XDG_DATA_HOME='" + home.string() +
                              "/.local/share' XDG_RUNTIME_DIR='" + runtime.string() +
                              "' exec gnome-keyring-daemon --foreground --unlock --components=secrets < '" +
                              (folder_.path() / "password").string() + "'"});
        QDBusConnection watcher = bus.connect();
        const bool up = pumpQtUntil(
            [&] { return watcher.interface()->isServiceRegistered("org.freedesktop.secrets").value(); }, 10s);
        if (!up) {
            throw std::runtime_error(
                "gnome-keyring-daemon did not take org.freedesktop.secrets (run scripts/setup)");
        }
    }

    pid_t pid() const { return daemon_.pid(); }

    // secret-tool, as another program would store an item; `secret` goes in as raw bytes.
    void store(const std::string& attributes, const std::string& secret)
    {
        const fs::path file = folder_.path() / "secret";
        std::ofstream(file, std::ios::binary) << secret;
        const std::string command = "secret-tool store --label='stored by another program' " + attributes +
                                    " < '" + file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // What secret-tool reads back (empty when nothing).
    std::string lookup(const std::string& attributes)
    {
        const fs::path out = folder_.path() / "lookup";
        std::system(("secret-tool lookup " + attributes + " > '" + out.string() + "' 2>/dev/null").c_str());
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    PrivateSessionBus& bus_;
    TempDir folder_;
    ChildProcess daemon_;
};

// The keychain finds the private bus through DBUS_SESSION_BUS_ADDRESS, which the bus sets while it lives.
SecretServiceKeychain::Options options(std::chrono::milliseconds timeout)
{
    SecretServiceKeychain::Options options;
    options.timeout = timeout;
    return options;
}

class SecretServiceKeychainTest : public ::testing::Test {
protected:
    SecretServiceKeychainTest() { qtApplication(); }

    std::vector<KeychainCredential> fetch(KeychainBridge& bridge, std::optional<std::string> domain,
                                          std::optional<std::string> app)
    {
        std::optional<std::vector<KeychainCredential>> received;
        bridge.fetchCredentials(domain, app,
                                [&](std::vector<KeychainCredential> found) { received = found; });
        EXPECT_TRUE(mainLoop.runUntil([&] { return received.has_value(); }));
        return received.value_or(std::vector<KeychainCredential>{});
    }

    PrivateSessionBus bus;
    GnomeKeyring keyring{bus};
    SecretServiceKeychain keychain{options(5s)};
    SimClock clock;
    SimMainLoop mainLoop{clock};
};

TEST_F(SecretServiceKeychainTest, SavedLoginsOfOtherProgramsAreFoundWithTheBridgesFiltering)
{
    // First: gnome-keyring replaces an item whose attributes include all of a new one's.
    keyring.store("server example.com protocol https", "no-account-pw");  // no user: skipped
    keyring.store("server example.com user alice protocol https", "alice-pw");
    keyring.store("server example.com user bob protocol https", "bob-pw");
    keyring.store("server example.com user mallory protocol https", std::string("\xff\xfe", 2));  // not UTF-8
    keyring.store("server other.org user carol protocol https", "carol-pw");
    keyring.store("service com.example.editor account dave", "dave-pw");

    KeychainBridge bridge(keychain, mainLoop, {});
    Log::Capture log;
    const auto found = fetch(bridge, "example.com", "com.example.editor");
    // Internet logins first, in the service's order (items of one second have no other), then generic ones.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_THAT(std::vector<KeychainCredential>(found.begin(), found.begin() + 2),
                ::testing::UnorderedElementsAre(KeychainCredential{"alice", "example.com", "alice-pw", true},
                                                KeychainCredential{"bob", "example.com", "bob-pw", true}));
    EXPECT_EQ(found[2], (KeychainCredential{"dave", "com.example.editor", "dave-pw", false}));
    EXPECT_TRUE(fetch(bridge, "unknown.example", std::nullopt).empty());
    EXPECT_TRUE(bridge.isAuthorized());
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("-pw"), std::string::npos) << line;
    }
}

TEST_F(SecretServiceKeychainTest, ItemsAreAddedFoundOnceAndDeleted)
{
    LegacyKeychain::Item item{Class::genericPassword, "com.quillmarker.app", "mcp_token", "token-1"};
    EXPECT_EQ(keychain.add(item), errSecSuccess);
    EXPECT_EQ(keychain.add(item), errSecDuplicateItem);
    EXPECT_EQ(keyring.lookup("service com.quillmarker.app account mcp_token"), "token-1")
        << "other programs read what we stored";
    EXPECT_EQ(keychain.add({Class::genericPassword, "com.quillmarker.app", "other", "token-2"}),
              errSecSuccess);

    LegacyKeychain::Query query;
    query.service = "com.quillmarker.app";
    query.returnData = true;
    query.returnAttributes = true;
    query.matchAll = true;
    auto all = keychain.copyMatching(query);
    ASSERT_EQ(all.status, errSecSuccess);
    ASSERT_EQ(all.matches.size(), 2u);
    query.account = "mcp_token";
    query.matchAll = false;
    auto one = keychain.copyMatching(query);
    ASSERT_EQ(one.matches.size(), 1u);
    EXPECT_EQ(one.matches[0].account, "mcp_token");
    EXPECT_EQ(one.matches[0].data, "token-1");

    EXPECT_EQ(keychain.deleteItem(Class::genericPassword, "com.quillmarker.app", "mcp_token"), errSecSuccess);
    EXPECT_EQ(keychain.deleteItem(Class::genericPassword, "com.quillmarker.app", "mcp_token"),
              errSecItemNotFound);
    EXPECT_EQ(keychain.copyMatching(query).status, errSecItemNotFound);
    EXPECT_EQ(keychain.deleteAll(Class::genericPassword, "com.quillmarker.app"), errSecSuccess);
    EXPECT_EQ(keychain.deleteAll(Class::genericPassword, "com.quillmarker.app"), errSecItemNotFound);
    EXPECT_EQ(keychain.add({Class::internetPassword, "example.com", "erin", "erin-pw"}), errSecSuccess);
    EXPECT_EQ(keyring.lookup("server example.com user erin"), "erin-pw");
}

TEST_F(SecretServiceKeychainTest, OlderSecretsMoveIntoTheFileStoreAndLeaveTheKeyring)
{
    keyring.store("service com.quillmarker.app account mcp_token", "legacy-token");
    keyring.store("service NorvoAI account slackToken", "xoxb-legacy");
    keyring.store("service QuillmarkerKeychainAuthTest account probe", "probe");
    TempDir support;
    {
        KeychainHelper helper(&keychain, support.path());
        helper.purgeLegacyKeychainItemsIfNeeded();
        EXPECT_EQ(helper.load("com.quillmarker.app", "mcp_token"), "legacy-token");
        EXPECT_EQ(helper.load("QuillmarkerAI", "slackToken"), "xoxb-legacy");
    }
    EXPECT_EQ(keyring.lookup("service com.quillmarker.app account mcp_token"), "");
    EXPECT_EQ(keyring.lookup("service NorvoAI account slackToken"), "");
    EXPECT_EQ(keyring.lookup("service QuillmarkerKeychainAuthTest account probe"), "");
}

// No Secret Service, or one that hangs: every call fails within its time, says
// so once per call without naming a secret, and a hung one is not waited for again.
TEST(SecretServiceKeychainUnavailableTest, FailsClearlyWithinItsTimeout)
{
    qtApplication();
    PrivateSessionBus bus;
    SecretServiceKeychain absent(options(2s));
    Log::Capture log;
    const auto started = std::chrono::steady_clock::now();
    LegacyKeychain::Query query;
    query.service = "com.quillmarker.app";
    query.account = "mcp_token";
    query.returnData = true;
    EXPECT_EQ(absent.copyMatching(query).status, errSecNotAvailable);
    EXPECT_EQ(absent.add({Class::genericPassword, "s", "a", "never-logged-secret"}), errSecNotAvailable);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "nobody owns the name: no wait";
    EXPECT_TRUE(log.contains("❌ SecretServiceKeychain: a search failed, no Secret Service:"));
    {
        // The move of older secrets stops at the first unanswered read: one line, no false "requires UI".
        Log::Capture moveLog;
        TempDir support;
        KeychainHelper helper(&absent, support.path());
        helper.purgeLegacyKeychainItemsIfNeeded();
        const auto lines = moveLog.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.find("SecretServiceKeychain") != std::string::npos;
                                }),
                  1);
        EXPECT_FALSE(moveLog.contains("requires UI"));
    }

    GnomeKeyring keyring(bus);
    SecretServiceKeychain hung(options(400ms));
    ASSERT_EQ(kill(keyring.pid(), SIGSTOP), 0);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(hung.copyMatching(query).status, errSecNotAvailable);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, 400ms);
    EXPECT_LT(waited, 3s);
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(hung.deleteItem(Class::genericPassword, "s", "a"), errSecNotAvailable);
    EXPECT_LT(std::chrono::steady_clock::now() - again, 100ms) << "a hung service is not waited for twice";
    kill(keyring.pid(), SIGCONT);
    EXPECT_TRUE(log.contains("no answer within 400 ms"));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("never-logged-secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("mcp_token"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace qm::test
