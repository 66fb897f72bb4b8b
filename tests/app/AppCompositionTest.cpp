#include "app/AppComposition.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/FileUtil.h"
#include "capture/CaptureNotifications.h"
#include "capture/CaptureRouterRig.h"
#include "records/CaptureHistoryStore.h"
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

    stage.compose(stage.bundle(), quietOptions());

    EXPECT_FALSE(keychain.contains(LegacyKeychain::ItemClass::genericPassword, "QuillmarkerAI", "openai"));
    std::error_code error;
    EXPECT_EQ(file::readAll(stage.support / "com.quillmarker.app" / "local-secrets" /
                                "QuillmarkerAI__openai.secret",
                            error),
              "sk-legacy");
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
