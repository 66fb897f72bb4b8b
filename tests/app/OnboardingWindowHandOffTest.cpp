// The app delegate with the real onboarding window, on the stand-in platform.
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/views/OnboardingWindowHandle.h"
#include "capture/EventTapManager.h"
#include "onboarding/views/CompleteScreenView.h"
#include "onboarding/views/OnboardingButton.h"
#include "support/QtTestApplication.h"
#include "support/StandInApp.h"

namespace qm::test {
namespace {

// Builds a real AppDelegate and a real OnboardingWindowWidget on StandInApp's platform. Hooks
// replace the status item and the onboarding window, so a test can count agent starts and reach
// the widget directly.
class OnboardingWindowHandOffTest : public ::testing::Test {
protected:
    OnboardingWindowHandOffTest()
    {
        AppComposition::Options options;
        options.showHUD = [](const std::string&, const std::optional<std::string>&) {};
        options.backgroundThreads = 1;
        rig.compose(rig.bundle(), std::move(options));
        rig.platform.desktop.trust().setTrusted(true);

        AppDelegate::Hooks hooks;
        // Each agent start adds one to statusItems and hands back an empty pointer, so no status
        // item exists. A later statusItems of 1 therefore means the agent started exactly once.
        hooks.makeStatusItem = [this] {
            ++statusItems;
            return std::unique_ptr<StatusItem>();
        };
        // The widget gets the delegate's completed and closed callbacks. window is a QPointer,
        // which turns null once Qt deletes the widget; the tests check that to see whether the
        // window went away.
        hooks.makeOnboardingWindow = [this](OnboardingWindow::Callbacks callbacks) {
            window = new OnboardingWindowWidget(
                OnboardingViewModel::Services{
                    .mainLoop = rig.platform.loop,
                    .clock = rig.platform.clock,
                    .defaults = rig.platform.defaults,
                    .notificationCenter = rig.platform.notificationCenter,
                    .permissions = rig.app->permissions(),
                    .calendar = std::nullopt,
                },
                rig.platform.notificationCenter, nullptr,
                OnboardingWindowWidget::Callbacks{.completed = std::move(callbacks.completed),
                                                  .closed = std::move(callbacks.closed)});
            return std::make_unique<OnboardingWindowHandle>(window.data());
        };
        delegate = std::make_unique<AppDelegate>(
            AppDelegate::Services{
                .mainLoop = rig.platform.loop,
                .defaults = rig.platform.defaults,
                .notificationCenter = rig.platform.notificationCenter,
                .workspace = rig.platform.desktop.workspace(),
                .alerts = rig.platform.alerts,
                .permissions = rig.app->permissions(),
                .eventTapManager = rig.app->eventTapManager(),
            },
            std::move(hooks));
    }

    ~OnboardingWindowHandOffTest() override
    {
        // The delegate is told to terminate before it is destroyed. The loop and the Qt queue are
        // then drained here, in the destructor body, so work posted during shutdown runs while
        // rig, which is destroyed after this body, still exists.
        delegate->applicationWillTerminate();
        delegate.reset();
        rig.platform.loop.runUntilIdle();
        QApplication::processEvents();
    }

    // Runs the manual loop and Qt's deferred deletions.
    void settle()
    {
        rig.platform.loop.runUntilIdle();
        // processEvents alone does not deliver DeferredDelete events. Without this line a widget
        // queued with deleteLater would stay alive and window would not turn null.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // Polls for up to two seconds, pumping the manual loop about every millisecond, because the
    // tap may not exist the first time the loop goes idle. It returns whether the tap exists when
    // the wait ends.
    bool tapRunning()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!rig.app->eventTapManager().lifecycle().eventTap() &&
               std::chrono::steady_clock::now() < until) {
            rig.platform.loop.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return rig.app->eventTapManager().lifecycle().eventTap() != nullptr;
    }

    // Declared first, so the QApplication exists before the constructor body makes any widget.
    QApplication& application = qtApplication();
    StandInApp rig;
    QPointer<OnboardingWindowWidget> window;
    int statusItems = 0;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(OnboardingWindowHandOffTest, LaunchingFromTheLastStepStartsTheAgentOnceAndTheWindowGoes)
{
    delegate->applicationDidFinishLaunching();
    settle();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // While onboarding shows, no event tap may run.
    EXPECT_EQ(rig.app->eventTapManager().lifecycle().eventTap(), nullptr) << "no capture during onboarding";

    // All three permissions are granted and the clock is moved on by one poll interval, so the
    // model has seen them before the steps are driven.
    rig.platform.userNotifications.setAuthorizationStatus(
        UserNotificationSettings::AuthorizationStatus::authorized);
    rig.platform.eventStores->setAuthorizationStatus(EventStoreEntityType::reminder,
                                                     EventStoreAuthorizationStatus::fullAccess);
    rig.platform.eventStores->setAuthorizationStatus(EventStoreEntityType::event,
                                                     EventStoreAuthorizationStatus::fullAccess);
    rig.platform.loop.advance(OnboardingViewModel::pollInterval);
    OnboardingViewModel& model = window->model();
    model.getStarted();
    model.continueToSandbox();
    model.sandbox().tapChip("note", "first");
    model.sandbox().submitCapture();
    model.finalizeSetup();
    settle();
    OnboardingButton& launch = window->complete().launchButton();
    // A real mouse click on the launch button, so completion runs through the widget and its
    // completed callback.
    QTest::mouseClick(&launch, Qt::LeftButton);
    settle();

    // After the click and settle: the widget is deleted, the delegate no longer holds it,
    // completion is saved, the tap runs and the agent started once.
    EXPECT_FALSE(window) << "the window was closed and deleted";
    EXPECT_FALSE(delegate->hasOnboardingWindow());
    EXPECT_TRUE(rig.platform.defaults.boolForKey("hasCompletedOnboarding"));
    EXPECT_TRUE(tapRunning());
    EXPECT_EQ(statusItems, 1) << "the agent started once";
}

TEST_F(OnboardingWindowHandOffTest, ClosingTheWindowEarlyStartsTheAgentAndOnboardingStaysDue)
{
    delegate->applicationDidFinishLaunching();
    settle();
    ASSERT_TRUE(window);
    // Closing before the last step goes through the closed callback. The agent still starts once,
    // but hasCompletedOnboarding stays unset.
    window->close();
    settle();
    EXPECT_FALSE(window);
    EXPECT_TRUE(tapRunning());
    EXPECT_EQ(statusItems, 1);
    EXPECT_FALSE(rig.platform.defaults.boolForKey("hasCompletedOnboarding"));
}

}  // namespace
}  // namespace qm::test
