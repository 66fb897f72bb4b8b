#include "app/AppComposition.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/FileUtil.h"
#include "capture/CaptureNotifications.h"
#include "capture/CaptureRouterRig.h"
#include "records/CaptureHistoryStore.h"
#include "store/KeychainHelper.h"
#include "support/SeededRulesDatabase.h"
#include "support/StandInApp.h"

namespace qm::test {
namespace {

AppComposition::Options quietOptions()
{
    AppComposition::Options options;
    options.showHUD = [](const std::string&, const std::optional<std::string>&) {};
    options.backgroundThreads = 2;
    return options;
}

class AppCompositionTest : public ::testing::Test {
protected:
    StandInApp stage;
};

TEST_F(AppCompositionTest, LegacySecretsAreMovedIntoTheDataFolderAtStartUp)
{
    SimLegacyKeychain& keychain = stage.platform.legacyKeychain;
    ASSERT_EQ(keychain.add({LegacyKeychain::ItemClass::genericPassword, "QuillmarkerAI", "openai",
                            "sk-legacy", false}),
              errSecSuccess);

    AppComposition& app = stage.compose(stage.bundle(), quietOptions());

    // A read waits for the move.
    EXPECT_EQ(app.secrets().load("QuillmarkerAI", "openai"), "sk-legacy");
    EXPECT_FALSE(keychain.contains(LegacyKeychain::ItemClass::genericPassword, "QuillmarkerAI", "openai"));
    std::error_code error;
    EXPECT_EQ(file::readAll(stage.support / "com.quillmarker.app" / "local-secrets" /
                                "QuillmarkerAI__openai.secret",
                            error),
              "sk-legacy");
}

// A keychain whose searches wait until the test lets them answer (the first
// at most 10 s, the others then no longer).
class HeldLegacyKeychain : public SimLegacyKeychain {
public:
    CopyResult copyMatching(const Query& query) override
    {
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, std::chrono::seconds(10), [this] { return isReleased_; });
        isReleased_ = true;
        answered_ = true;
        lock.unlock();
        return SimLegacyKeychain::copyMatching(query);
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        isReleased_ = true;
        released_.notify_all();
    }
    bool answered() const
    {
        std::lock_guard lock(mutex_);
        return answered_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool isReleased_ = false;
    bool answered_ = false;
};

// The start does not wait for the keychain (the Secret Service may first
// have to start), and still no secret is read before the move put it there.
class AppCompositionHeldKeychainTest : public ::testing::Test {
protected:
    // Goes after the composition that holds it.
    HeldLegacyKeychain keychain;
    StandInApp stage;
};

TEST_F(AppCompositionHeldKeychainTest, TheStartDoesNotWaitForTheLegacyKeychainAndReadsWaitForTheMove)
{
    ASSERT_EQ(keychain.add({LegacyKeychain::ItemClass::genericPassword, "QuillmarkerAI", "anthropic",
                            "sk-held", false}),
              errSecSuccess);
    PlatformBundle bundle = stage.bundle();
    bundle.legacyKeychain = &keychain;

    AppComposition& app = stage.compose(std::move(bundle), quietOptions());

    EXPECT_FALSE(keychain.answered());
    keychain.release();
    EXPECT_EQ(app.secrets().load("QuillmarkerAI", "anthropic"), "sk-held");
    EXPECT_FALSE(keychain.contains(LegacyKeychain::ItemClass::genericPassword, "QuillmarkerAI", "anthropic"));
}

// A rules database cut short (a crash, a full disk, a bad copy) is noticed at
// start: the app works on a new one, keeps the next capture in its history, and
// tells the user once through the failure alert; the next start has nothing to tell.
TEST_F(AppCompositionTest, ADamagedRulesDatabaseIsReplacedAndTheUserToldOnce)
{
    namespace fs = std::filesystem;
    copySeededRulesDatabase(stage.support.path());
    const fs::path file = stage.support / "com.quillmarker.app" / "QuillmarkerRules.db";
    fs::resize_file(file, fs::file_size(file) / 2);
    std::vector<UserInfo> told;
    const auto token = stage.platform.notificationCenter.addObserver(
        CaptureNotifications::presentCaptureFailure, nullptr,
        [&](const Notification& notification) { told.push_back(notification.userInfo); });

    stage.app = std::make_unique<AppComposition>(stage.bundle(), quietOptions());
    stage.platform.loop.runUntilIdle();

    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front().get<std::string>("title"), "Quillmarker started a new database");
    EXPECT_EQ(told.front().get<bool>("informational"), true);
    const std::string detail = told.front().get<std::string>("detail").value_or("");
    EXPECT_NE(detail.find(file.string() + ".corrupt"), std::string::npos) << detail;
    EXPECT_TRUE(fs::exists(file.string() + ".corrupt"));

    stage.app->history().record("note", "first line after the damage", true);
    const auto entries = stage.app->history().recentEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().text, "first line after the damage");

    told.clear();
    stage.app.reset();
    stage.app = std::make_unique<AppComposition>(stage.bundle(), quietOptions());
    stage.platform.loop.runUntilIdle();
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(stage.app->history().recentEntries().size(), 1u);
    stage.platform.notificationCenter.removeObserver(token);
}

TEST_F(AppCompositionTest, AHudIsRequired)
{
    EXPECT_THROW(AppComposition(stage.bundle(), AppComposition::Options{}), std::invalid_argument);
}

// The default wiring: a //calendar capture asks the platform's event store
// through the permissions manager, and a refusal reaches the failure alert.
TEST_F(CaptureRouterRig, ACalendarCaptureAsksTheComposedPermissions)
{
    SimTextField field = addField();
    field.focus();
    stage.platform.eventStores->answerNextAccessPrompt(EventStoreEntityType::event, false);
    desktop.keyboard().type("//calendar ");
    ASSERT_TRUE(waitForCaptureMode());
    desktop.keyboard().type("standup at 10");
    desktop.keyboard().press("return");
    ASSERT_TRUE(
        loop.runUntil([&] { return !notifications(CaptureNotifications::presentCaptureFailure).empty(); }));

    EXPECT_EQ(stage.platform.eventStores->accessPrompts().size(), 1u);
    const auto failure = notifications(CaptureNotifications::presentCaptureFailure).front();
    EXPECT_EQ(failure.userInfo.get<std::string>("command"), "calendar");
    EXPECT_EQ(failure.userInfo.get<std::string>("detail"),
              "Calendar access was denied. Grant access in Quillmarker’s Settings → Privacy & Permissions → "
              "Calendar.");
}

}  // namespace
}  // namespace qm::test
