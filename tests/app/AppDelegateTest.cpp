/*
 * Checks the order in which AppDelegate starts and stops the app's services by giving it hooks
 * that each append a label to a Recorder, then comparing the whole list with the expected
 * sequence. The fixture composes a StandInApp with accessibility trusted and a simulated "Editor"
 * application in front. launch() builds the delegate from the composed platform services plus the
 * recording hooks and calls applicationDidFinishLaunching. Tests then drive the simulated main
 * loop, clock and notification center and check the recorded calls, the event tap and the stored
 * defaults. RecordingStatusItem and RecordingOnboardingWindow count menu builds, update notices,
 * raises and dismissals, and how many status items exist at once.
 */
#include "app/AppDelegate.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture/EventTapManager.h"
#include "platform/sim/workspace/SimApplication.h"
#include "records/RecordsNotifications.h"
#include "shell/PermissionsManager.h"
#include "shell/ShortcutPreference.h"
#include "support/StandInApp.h"

namespace qm::test {
namespace {

using ::testing::ElementsAre;

// Everything the delegate reaches through its hooks, written down in order.
struct Recorder {
    // Each hook appends one label. Tests compare the full list with ElementsAre, so both the order
    // and the number of calls are checked.
    std::vector<std::string> calls;
    // Items alive right now. It is raised in RecordingStatusItem's constructor and lowered in its
    // destructor.
    int liveStatusItems = 0;
    // High-water mark of liveStatusItems. If a second item is made before the first is destroyed,
    // this reads 2 even after the first is gone.
    int mostLiveStatusItems = 0;
    int menuBuilds = 0;
    int updatesShown = 0;
    // The callbacks handed to makeOnboardingWindow, kept so a test can call completed() or
    // closed() as the real window would.
    OnboardingWindow::Callbacks onboarding;
    int onboardingRaises = 0;
    int onboardingDismissals = 0;
};

class RecordingStatusItem final : public StatusItem {
public:
    explicit RecordingStatusItem(Recorder& recorder) : recorder_(recorder)
    {
        // Pre-increment, then max. The first item gives live 1 and most 1; a second one made while
        // the first lives gives live 2 and most 2.
        recorder_.mostLiveStatusItems = std::max(recorder_.mostLiveStatusItems, ++recorder_.liveStatusItems);
    }
    ~RecordingStatusItem() override { --recorder_.liveStatusItems; }
    void rebuildMenu() override { ++recorder_.menuBuilds; }
    void showUpdateAvailable() override { ++recorder_.updatesShown; }

private:
    Recorder& recorder_;
};

class RecordingOnboardingWindow final : public OnboardingWindow {
public:
    explicit RecordingOnboardingWindow(Recorder& recorder) : recorder_(recorder) {}
    void raise() override { ++recorder_.onboardingRaises; }
    void dismiss() override { ++recorder_.onboardingDismissals; }

private:
    Recorder& recorder_;
};

class AppDelegateTest : public ::testing::Test {
protected:
    // The options' showHUD does nothing, because HUD messages are recorded through the delegate's
    // own hook. Running the loop after activating the editor makes it the frontmost application
    // before any test launches.
    AppDelegateTest()
    {
        AppComposition::Options options;
        options.showHUD = [](const std::string&, const std::optional<std::string>&) {};
        options.backgroundThreads = 1;
        rig.compose(rig.bundle(), std::move(options));
        rig.platform.desktop.trust().setTrusted(true);
        editor.emplace(rig.platform.desktop.addApplication("com.example.editor", "Editor"));
        editor->activate();
        rig.platform.loop.runUntilIdle();
    }

    ~AppDelegateTest() override
    {
        // The delegate is null in any test that never called launch().
        if (delegate) {
            // Terminating before reset stops the tap and focus observation while the rig's
            // services still exist. The loop is then drained so posted work does not outlive the
            // delegate.
            delegate->applicationWillTerminate();
        }
        delegate.reset();
        rig.platform.loop.runUntilIdle();
    }

    // The tap comes up on its own thread: true once it is there (within 2 s).
    bool tapRunning()
    {
        // Polls until the tap exists or 2 s pass, running the main loop on each pass. The final
        // check is repeated after the loop, so a tap that appears at the deadline still counts.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!rig.app->eventTapManager().lifecycle().eventTap() &&
               std::chrono::steady_clock::now() < until) {
            rig.platform.loop.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return rig.app->eventTapManager().lifecycle().eventTap() != nullptr;
    }

    AppDelegate& launch()
    {
        AppComposition& app = *rig.app;
        // Makes a hook that appends a fixed label. The label is captured by value, so each hook
        // keeps its own copy.
        auto note = [this](std::string call) { return [this, call] { record.calls.push_back(call); }; };
        AppDelegate::Hooks hooks;
        hooks.startKeyboardGuardSelfHealing = note("guard");
        hooks.configureNotificationCategories = note("categories");
        hooks.installNotificationDelegate = note("notification delegate");
        // The label becomes "countdown too early" unless exactly one AppUpdateAvailable observer
        // exists at this moment. Any change in where the countdown starts then breaks the expected
        // lists.
        hooks.startCountdown = [this] {
            // The update observer is already there; the workspace one not yet.
            record.calls.push_back(rig.platform.notificationCenter.observerCount("AppUpdateAvailable") == 1
                                       ? "countdown"
                                       : "countdown too early");
        };
        // Returns an empty shared_ptr as the observer token.
        hooks.installRequestObservers = [this] {
            record.calls.push_back("request observers");
            return std::shared_ptr<void>();
        };
        hooks.startMCPServer = note("mcp");
        hooks.triggerReindex = note("reindex");
        hooks.checkForUpdatesIfNeeded = note("updates");
        hooks.frontmostAtLaunch = [this](const RunningApplication& application) {
            record.calls.push_back("frontmost " + application.bundleIdentifier.value_or(""));
        };
        hooks.applicationActivated = [this](const RunningApplication& application) {
            record.calls.push_back("activated " + application.bundleIdentifier.value_or(""));
        };
        hooks.captureStarted = note("capture started");
        hooks.workspaceAppActivated = [this](const RunningApplication& application) {
            record.calls.push_back("workspace " + application.bundleIdentifier.value_or(""));
        };
        // The label records whether the tap still exists when focus observation stops, so
        // StopSequence can show that the tap went first.
        hooks.stopFocusObservation = [this] {
            record.calls.push_back(
                rig.app->eventTapManager().lifecycle().eventTap() ? "stop focus, tap running" : "stop focus");
        };
        // Always reports success for the policy change. The label tells "regular" (onboarding
        // shown) from "accessory" (menu-bar agent).
        hooks.setActivationPolicy = [this](bool regular) {
            record.calls.push_back(regular ? "regular" : "accessory");
            return true;
        };
        // Each item registers itself with the Recorder, so a duplicate or leaked item shows up in
        // the live and most counts.
        hooks.makeStatusItem = [this] {
            record.calls.push_back("status item");
            return std::make_unique<RecordingStatusItem>(record);
        };
        hooks.makeOnboardingWindow = [this](OnboardingWindow::Callbacks callbacks) {
            record.calls.push_back("onboarding");
            record.onboarding = std::move(callbacks);
            return std::make_unique<RecordingOnboardingWindow>(record);
        };
        hooks.showHUD = [this](const std::string& message, const std::optional<std::string>&) {
            record.calls.push_back("HUD " + message);
        };
        // Services refers to the rig's platform objects and to the composition's permissions and
        // tap manager. The hooks are moved in.
        delegate = std::make_unique<AppDelegate>(
            AppDelegate::Services{
                .mainLoop = rig.platform.loop,
                .defaults = rig.platform.defaults,
                .notificationCenter = rig.platform.notificationCenter,
                .workspace = rig.platform.desktop.workspace(),
                .alerts = rig.platform.alerts,
                .permissions = app.permissions(),
                .eventTapManager = app.eventTapManager(),
            },
            std::move(hooks));
        // Whether launch takes the onboarding path or the agent path depends on the two defaults
        // set by completeOnboardingDefaults.
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    void completeOnboardingDefaults()
    {
        // Both keys must be set for the agent path. Tests that skip this method get the onboarding
        // window.
        rig.platform.defaults.set("hasCompletedOnboarding", true);
        rig.platform.defaults.set("hasSelectedShortcut", true);
    }

    StandInApp rig;
    // Optional because the application can only be added after rig has been composed in the
    // constructor body.
    std::optional<SimApplication> editor;
    Recorder record;
    // Held by pointer so a test can destroy the delegate and launch again.
    std::unique_ptr<AppDelegate> delegate;
};

// The tap starts (and the frontmost application is taken as activated) before
// the status item is made and the update check begins: the first key needs
// only the listener.
TEST_F(AppDelegateTest, LaunchAfterOnboardingWiresTheServicesInOrderAndStartsCapture)
{
    completeOnboardingDefaults();
    launch();
    // Capture starts before the status item is made and the update check begins.
    EXPECT_THAT(record.calls,
                ElementsAre("guard", "categories", "notification delegate", "countdown", "request observers",
                            "frontmost com.example.editor", "reindex", "activated com.example.editor",
                            "capture started", "status item", "updates"));
    EXPECT_TRUE(tapRunning());
    // Trust is set in the constructor, so no accessibility alert is expected.
    EXPECT_TRUE(rig.platform.alerts.shownAlerts().empty());
}

TEST_F(AppDelegateTest, OnlyAStoredTrueStartsTheMCPServer)
{
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        bool starts;
    };
    // Only a stored boolean true counts. The string "true" and the number 1 both leave the server
    // stopped.
    const Case cases[] = {
        {"absent", std::nullopt, false},        {"true", DefaultsValue(true), true},
        {"false", DefaultsValue(false), false}, {"text", DefaultsValue("true"), false},
        {"number", DefaultsValue(1), false},
    };
    for (const Case& c : cases) {
        // Resetting record and delegate each round keeps calls and counts from carrying over
        // between cases.
        record = {};
        delegate.reset();
        completeOnboardingDefaults();
        if (c.stored) {
            rig.platform.defaults.set("isMCPServerEnabled", *c.stored);
        } else {
            rig.platform.defaults.removeObjectForKey("isMCPServerEnabled");
        }
        launch();
        // Exactly one "mcp" label means the server hook ran once.
        const bool started = std::ranges::count(record.calls, std::string("mcp")) == 1;
        EXPECT_EQ(started, c.starts) << c.name;
        delegate->applicationWillTerminate();
    }
}

TEST_F(AppDelegateTest, FirstStartShowsOnboardingAndCompletingItStartsTheAgentOnce)
{
    // Without the onboarding defaults, launch sets the regular policy and opens onboarding. It
    // makes no status item and starts no tap.
    launch();
    EXPECT_THAT(record.calls,
                ElementsAre("guard", "categories", "notification delegate", "countdown", "request observers",
                            "frontmost com.example.editor", "reindex", "regular", "onboarding"));
    EXPECT_FALSE(delegate->hasStatusItem());
    EXPECT_FALSE(rig.app->eventTapManager().lifecycle().eventTap());

    // Showing again reuses the open window. There is still one "onboarding" call, and raises
    // reaches 2: one from the first show, one from this call.
    delegate->showOnboardingWindow();
    EXPECT_EQ(std::ranges::count(record.calls, std::string("onboarding")), 1);
    EXPECT_EQ(record.onboardingRaises, 2);

    // A shortcut change during onboarding reloads the tap and builds no menu.
    rig.platform.notificationCenter.post(ShortcutPreference::changedNotification);
    // With no status item yet there is no menu, so the shortcut change builds nothing.
    EXPECT_EQ(record.menuBuilds, 0);

    record.calls.clear();
    // The defaults are stored before completed() is called, as the window would store them before
    // reporting.
    completeOnboardingDefaults();
    record.onboarding.completed();
    EXPECT_EQ(record.onboardingDismissals, 1);
    EXPECT_FALSE(delegate->hasOnboardingWindow());
    // The agent's start-up is checked only after the loop drains.
    rig.platform.loop.runUntilIdle();
    EXPECT_THAT(record.calls, ElementsAre("accessory", "activated com.example.editor", "capture started",
                                          "status item", "updates"));
    EXPECT_TRUE(tapRunning());
}

TEST_F(AppDelegateTest, ClosingOnboardingStartsTheAgentButLeavesItUnfinished)
{
    launch();
    record.calls.clear();
    // Closing without storing the defaults still starts the agent. The check below confirms
    // onboarding stays unfinished.
    record.onboarding.closed();
    rig.platform.loop.runUntilIdle();
    EXPECT_THAT(record.calls, ElementsAre("accessory", "activated com.example.editor", "capture started",
                                          "status item", "updates"));
    EXPECT_FALSE(rig.platform.defaults.boolForKey("hasCompletedOnboarding"));
    EXPECT_TRUE(tapRunning());
}

TEST_F(AppDelegateTest, ClosingTheSettingsWindowMakesTheAgentAgainWithOneStatusItem)
{
    completeOnboardingDefaults();
    launch();
    record.calls.clear();
    // The close is handled on the main loop, so nothing is recorded until it is drained.
    delegate->windowWillClose(WindowCloseHandler::ClosingWindow::settings);
    EXPECT_TRUE(record.calls.empty()) << "later, on the main loop";
    rig.platform.loop.runUntilIdle();
    EXPECT_THAT(record.calls, ElementsAre("accessory", "status item"));
    EXPECT_TRUE(delegate->hasStatusItem());
    // A most count of 1 alongside a new "status item" call means the old item was destroyed before
    // the replacement was made.
    EXPECT_EQ(record.mostLiveStatusItems, 1);
}

TEST_F(AppDelegateTest, NoFrontmostApplicationStartsTheTapAlone)
{
    completeOnboardingDefaults();
    // Terminating the only simulated application leaves no frontmost one. The assert guards the
    // premise of the test.
    editor->terminate();
    rig.platform.loop.runUntilIdle();
    ASSERT_FALSE(rig.platform.desktop.workspace().frontmostApplication());
    launch();
    EXPECT_TRUE(tapRunning());
    // With nothing in front, neither the frontmost hook nor the activation hook may run.
    for (const std::string& call : record.calls) {
        EXPECT_FALSE(call.starts_with("activated") || call.starts_with("frontmost")) << call;
    }
}

TEST_F(AppDelegateTest, WithoutAccessibilityTheAlertIsShownAndThePollStartsCaptureOnceTrusted)
{
    completeOnboardingDefaults();
    rig.platform.desktop.trust().setTrusted(false);
    // The alert is answered Later, so no settings URL should open.
    rig.platform.alerts.answerNextWithButton("Later");
    launch();

    const auto alerts = rig.platform.alerts.shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].messageText, "Accessibility required for // capture");
    EXPECT_EQ(alerts[0].informativeText,
              "Quillmarker needs Accessibility permission to detect // commands in any app.\n\nChoose Open "
              "Settings and turn on the desktop’s accessibility support for Quillmarker. Quillmarker’s menu "
              "stays where it is while you do this.");
    EXPECT_EQ(alerts[0].alertStyle, Alert::Style::informational);
    EXPECT_THAT(alerts[0].buttons, ElementsAre("Open Settings", "Later"));
    EXPECT_TRUE(rig.platform.desktop.workspace().openedURLs().empty());
    // The status item is made even while accessibility is missing.
    EXPECT_TRUE(delegate->hasStatusItem());
    // One poll interval while still untrusted must not activate anything.
    rig.platform.clock.advance(AppDelegate::kAccessibilityPollInterval);
    rig.platform.loop.runUntilIdle();
    EXPECT_EQ(std::ranges::count(record.calls, std::string("activated com.example.editor")), 0);
    // The short sleep gives a wrongly started tap thread time to appear before asserting that none
    // exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rig.platform.loop.runUntilIdle();
    EXPECT_FALSE(rig.app->eventTapManager().lifecycle().eventTap());

    record.calls.clear();
    rig.platform.desktop.trust().setTrusted(true);
    // Once trusted, the next poll tick starts capture and shows the ready HUD.
    rig.platform.clock.advance(AppDelegate::kAccessibilityPollInterval);
    rig.platform.loop.runUntilIdle();
    EXPECT_TRUE(tapRunning());
    EXPECT_THAT(record.calls, ElementsAre("activated com.example.editor", "capture started",
                                          "HUD Capture is ready. Type //note in any app."));

    // The poll stopped itself.
    record.calls.clear();
    // Ten more intervals with nothing recorded show that the poll ended after succeeding.
    rig.platform.clock.advance(10 * AppDelegate::kAccessibilityPollInterval);
    rig.platform.loop.runUntilIdle();
    EXPECT_TRUE(record.calls.empty());
}

TEST_F(AppDelegateTest, OpenSettingsFromTheAccessibilityAlertOpensThePane)
{
    completeOnboardingDefaults();
    rig.platform.desktop.trust().setTrusted(false);
    // Choosing Open Settings should open exactly one URL, which names the Accessibility pane.
    rig.platform.alerts.answerNextWithButton("Open Settings");
    launch();
    const auto opened = rig.platform.desktop.workspace().openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_THAT(opened[0], ::testing::HasSubstr("Accessibility"));
}

TEST_F(AppDelegateTest, TheMenuFollowsHistoryShortcutAndUpdateChangesAndThereIsNeverASecondItem)
{
    completeOnboardingDefaults();
    launch();
    rig.platform.notificationCenter.post(RecordsNotifications::captureHistoryChanged);
    // A history change is deferred to the loop: 0 builds right after the post, 1 after draining.
    EXPECT_EQ(record.menuBuilds, 0) << "rebuilt on the main loop, not in the poster's call";
    rig.platform.loop.runUntilIdle();
    EXPECT_EQ(record.menuBuilds, 1);
    rig.platform.notificationCenter.post(ShortcutPreference::changedNotification);
    // A shortcut change rebuilds within the post itself, so the count reaches 2 without running
    // the loop.
    EXPECT_EQ(record.menuBuilds, 2);

    rig.platform.notificationCenter.post("AppUpdateAvailable");
    EXPECT_EQ(record.updatesShown, 0) << "shown on the main loop, not in the poster's call";
    rig.platform.loop.runUntilIdle();
    EXPECT_EQ(record.updatesShown, 1);

    // Starting the agent again must keep a single item: live stays 1 and most stays 1.
    delegate->activateMenuBarAgentAndStartServices();
    EXPECT_EQ(record.liveStatusItems, 1);
    EXPECT_EQ(record.mostLiveStatusItems, 1);
}

TEST_F(AppDelegateTest, StopSequenceStopsTheTapThenFocusObservation)
{
    completeOnboardingDefaults();
    launch();
    ASSERT_TRUE(tapRunning());
    record.calls.clear();
    delegate->applicationWillTerminate();
    EXPECT_FALSE(rig.app->eventTapManager().lifecycle().eventTap());
    // Only "stop focus", not "stop focus, tap running": the tap was stopped before focus
    // observation.
    EXPECT_THAT(record.calls, ElementsAre("stop focus"));
}

TEST_F(AppDelegateTest, AnotherApplicationInFrontIsHandedOnOnce)
{
    completeOnboardingDefaults();
    launch();
    record.calls.clear();
    const SimApplication notes = rig.platform.desktop.addApplication("com.example.notes", "Notes");
    notes.activate();
    rig.platform.loop.runUntilIdle();
    // Activating a second application reaches the workspace hook exactly once, with its bundle
    // identifier.
    EXPECT_THAT(record.calls, ElementsAre("workspace com.example.notes"));
}

}  // namespace
}  // namespace qm::test
