/*
 * Drives AccessibilityEnablementManager against a simulated desktop whose applications answer
 * accessibility queries on a simulated clock, and reads its decisions from currentStrategy and
 * from captured log lines. Each activation sets the manual and enhanced attributes on the
 * application and schedules follow-up checks on the main loop. loop.advance moves simulated time
 * so those checks run, and pendingCount shows whether any are still queued. In these tests the
 * first check falls 0.05 s after activation and the fourth and last at 1.30 s. After that, an
 * application whose tree never answered keeps the bounding-box fallback for the rest of the
 * process.
 */
#include "shell/AccessibilityEnablementManager.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"

namespace qm {
namespace {

using Result = AccessibilityEnablementManager::EnablementResult;

// Log prefixes for the two attribute sets, with the call's result code following; tests append "0"
// to match an accepted set, or the refusal code seen for an application that lacks the attribute.
constexpr const char* kSetManual = "🔍 AccessibilityEnablementManager: Set attribute 'AXManualAccessibility' "
                                   "on application element. Result: ";
constexpr const char* kSetEnhanced = "🔍 AccessibilityEnablementManager: Set attribute "
                                     "'AXEnhancedUserInterface' on application element. Result: ";

class AccessibilityEnablementManagerTest : public ::testing::Test {
protected:
    // An application with a focused text field, whose tree answers as `tree` says.
    SimApplication addApplication(std::optional<std::string> bundleID, SimTreeAvailability tree)
    {
        SimApplication application = desktop.addApplication(std::move(bundleID), "App");
        application.addWindow("Draft").addTextField({}).focus();
        // Set after the window is built; the slow and flaky tests change it later so the tree
        // appears partway through a chain.
        application.setTreeAvailability(tree);
        return application;
    }

    // Counts set attempts whatever their result, so a refused manual set still counts; each asked
    // activation adds two.
    std::size_t attributeSets() const { return log.count(kSetManual) + log.count(kSetEnhanced); }

    // Declared in dependency order: the loop runs on this clock, the desktop posts through the
    // loop, and the manager uses both.
    SimClock clock;
    SimMainLoop loop{clock};
    StandInDesktop desktop{loop};
    AccessibilityEnablementManager manager{loop, desktop.accessibility()};
    // Built last, so it records everything the manager logs during a test.
    Log::Capture log;
};

TEST_F(AccessibilityEnablementManagerTest, AnApplicationThatAnswersIsEnhancedAtTheFirstCheck)
{
    const SimApplication editor = addApplication("com.example.editor", SimTreeAvailability::afterEnablement);
    editor.setAcceptsManualAccessibility(true);
    // Both attributes are set at activation, before any check runs; the strategy stays
    // fallbackOnly until a check confirms the tree.
    manager.onAppActivated(editor.runningApplication());
    EXPECT_TRUE(editor.manualAccessibility());
    EXPECT_TRUE(editor.enhancedUserInterface());
    EXPECT_TRUE(log.contains(std::string(kSetManual) + "0"));
    EXPECT_TRUE(log.contains(std::string(kSetEnhanced) + "0"));
    EXPECT_EQ(manager.currentStrategy("com.example.editor"), Result::fallbackOnly) << "not checked yet";

    // 0.04 s is before the first check; 0.02 s more passes it at 0.05 s, the delay the log
    // reports.
    loop.advance(0.04);
    EXPECT_EQ(manager.currentStrategy("com.example.editor"), Result::fallbackOnly);
    loop.advance(0.02);
    EXPECT_EQ(manager.currentStrategy("com.example.editor"), Result::enhanced);
    EXPECT_TRUE(log.contains("✅ AX tree confirmed for com.example.editor after 0.05s"));
    EXPECT_EQ(loop.pendingCount(), 0u) << "no further check";
}

TEST_F(AccessibilityEnablementManagerTest, ACheckReportsItsOwnDelayNotTheTimeSinceActivation)
{
    const SimApplication slow = addApplication("com.example.slow", SimTreeAvailability::never);
    manager.onAppActivated(slow.runningApplication());
    // The tree becomes ready at 0.10 s; the check that finds it within the next 0.15 s logs its
    // own 0.15 s delay, not the time since activation.
    loop.advance(0.1);
    slow.setTreeAvailability(SimTreeAvailability::ready);
    loop.advance(0.15);
    EXPECT_EQ(manager.currentStrategy("com.example.slow"), Result::enhanced);
    EXPECT_TRUE(log.contains("✅ AX tree confirmed for com.example.slow after 0.15s"));
}

TEST_F(AccessibilityEnablementManagerTest, AnApplicationThatNeverAnswersFallsBackAfterTheFourthCheck)
{
    const SimApplication game = addApplication("com.example.game", SimTreeAvailability::never);
    // An application without the manual attribute refuses it: only logged.
    manager.onAppActivated(game.runningApplication());
    EXPECT_TRUE(log.contains(std::string(kSetManual) + "-25205"));
    // 1.28 s is just short of the fourth check at 1.30 s; 0.03 s more passes it, that check gives
    // up, logs once and leaves nothing queued.
    loop.advance(1.28);
    EXPECT_FALSE(log.contains("⚠️ AX enhancement failed"));
    loop.advance(0.03);
    EXPECT_EQ(manager.currentStrategy("com.example.game"), Result::fallbackOnly);
    EXPECT_EQ(log.count("⚠️ AX enhancement failed for com.example.game, using bounding-box fallback"),
              1u);
    EXPECT_EQ(loop.pendingCount(), 0u);

    // Never asked again in this process.
    const std::size_t setsBefore = attributeSets();
    // The fallback is kept per bundle identifier, so a new activation sets nothing and schedules
    // nothing.
    manager.onAppActivated(game.runningApplication());
    EXPECT_EQ(attributeSets(), setsBefore);
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(AccessibilityEnablementManagerTest, AnEnhancedApplicationIsAskedAgainWithoutChecks)
{
    const SimApplication editor = addApplication("com.example.editor", SimTreeAvailability::ready);
    editor.setAcceptsManualAccessibility(true);
    manager.onAppActivated(editor.runningApplication());
    loop.advance(2);
    ASSERT_EQ(manager.currentStrategy("com.example.editor"), Result::enhanced);
    EXPECT_EQ(attributeSets(), 2u);

    // An application already confirmed gets both attributes set again, two more log lines, but no
    // new checks.
    manager.onAppActivated(editor.runningApplication());
    EXPECT_EQ(attributeSets(), 4u);
    EXPECT_EQ(loop.pendingCount(), 0u);
}

// Where the applications lack an attribute (the accessibility bus has neither),
// its refusal is logged once in the process, not at each activation of each
// application; what an application does take is logged every time.
TEST_F(AccessibilityEnablementManagerTest, AnAttributeTheApplicationsLackIsLoggedAsRefusedOnce)
{
    const SimApplication editor = addApplication("com.example.editor", SimTreeAvailability::ready);
    const SimApplication browser = addApplication("com.example.browser", SimTreeAvailability::ready);
    const SimApplication chat = addApplication("com.example.chat", SimTreeAvailability::ready);
    chat.setAcceptsManualAccessibility(true);
    // Six activations, each followed by 0.1 s, so every application is activated twice.
    for (const SimApplication* app : {&editor, &browser, &editor, &chat, &browser, &chat}) {
        manager.onAppActivated(app->runningApplication());
        loop.advance(0.1);
    }
    // Editor and browser refuse the manual set four times between them, yet the refusal line
    // appears once, with one note that it is not logged again.
    EXPECT_EQ(log.count(std::string(kSetManual) + "-25205"), 1u);
    EXPECT_EQ(log.count("not logged again"), 1u);
    EXPECT_EQ(log.count(std::string(kSetManual) + "0"), 2u) << "the application that takes it";
    EXPECT_EQ(log.count(std::string(kSetEnhanced) + "0"), 6u);
    EXPECT_TRUE(chat.manualAccessibility());
    for (const char* bundleID : {"com.example.editor", "com.example.browser", "com.example.chat"}) {
        EXPECT_EQ(manager.currentStrategy(bundleID), Result::enhanced) << bundleID;
    }
}

TEST_F(AccessibilityEnablementManagerTest, ThePlatformMakersApplicationsAndNamelessOnesAreNeverAsked)
{
    // The platform maker's bundle identifier and an application without one are skipped with no
    // set and no check, yet the former reports enhanced.
    const SimApplication finder = addApplication("com.apple.finder", SimTreeAvailability::never);
    const SimApplication helper = addApplication(std::nullopt, SimTreeAvailability::never);
    manager.onAppActivated(finder.runningApplication());
    manager.onAppActivated(helper.runningApplication());
    EXPECT_EQ(manager.currentStrategy("com.apple.finder"), Result::enhanced);
    EXPECT_EQ(attributeSets(), 0u);
    EXPECT_FALSE(finder.enhancedUserInterface());
    EXPECT_EQ(loop.pendingCount(), 0u);
    EXPECT_EQ(manager.currentStrategy("com.example.never-seen"), Result::fallbackOnly);
}

TEST_F(AccessibilityEnablementManagerTest, TwoActivationsDuringTheChecksRunTwoChainsAndTheLastDecides)
{
    const SimApplication app = addApplication("com.example.flaky", SimTreeAvailability::never);
    manager.onAppActivated(app.runningApplication());
    loop.advance(0.5);
    // Starts a second chain alongside the first rather than replacing it.
    manager.onAppActivated(app.runningApplication());
    // The first chain gives up at 1.30 s; the second, begun at 0.50 s, answers at its last check (1.80 s).
    loop.advance(0.85);
    EXPECT_EQ(log.count("⚠️ AX enhancement failed for com.example.flaky"), 1u);
    EXPECT_EQ(manager.currentStrategy("com.example.flaky"), Result::fallbackOnly);
    // Ready from 1.35 s, so only the second chain's last check, at 1.80 s with its own 0.75 s
    // delay, finds the tree and switches the strategy.
    app.setTreeAvailability(SimTreeAvailability::ready);
    loop.advance(0.5);
    EXPECT_EQ(manager.currentStrategy("com.example.flaky"), Result::enhanced);
    EXPECT_TRUE(log.contains("✅ AX tree confirmed for com.example.flaky after 0.75s"));
}

TEST_F(AccessibilityEnablementManagerTest, ChecksOfAManagerThatIsGoneStop)
{
    const SimApplication app = addApplication("com.example.app", SimTreeAvailability::never);
    {
        // Destroyed at the end of this block with its checks still scheduled.
        AccessibilityEnablementManager shortLived{loop, desktop.accessibility()};
        shortLived.onAppActivated(app.runningApplication());
    }
    // Past the point where a live manager would give up: no failure is logged and no check remains
    // queued.
    loop.advance(2);
    EXPECT_FALSE(log.contains("⚠️ AX enhancement failed"));
    EXPECT_EQ(loop.pendingCount(), 0u);
}

}  // namespace
}  // namespace qm
