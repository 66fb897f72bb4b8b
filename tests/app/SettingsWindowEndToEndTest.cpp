#include <memory>
#include <stdexcept>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "capture/CaptureFailureNotice.h"
#include "capture/EventTapManager.h"
#include "platform/keyboard/KeyEvent.h"
#include "platform/sim/workspace/SimActivationPolicy.h"
#include "records/CaptureHistoryStore.h"
#include "records/FallbackCaptureLogger.h"
#include "settings/SettingsWindowModel.h"
#include "settings/views/SettingsWindowController.h"
#include "settings/views/SettingsWindowWidget.h"
#include "shell/CaptureFailurePresenter.h"
#include "support/QtTestApplication.h"
#include "support/StandInApp.h"

namespace qm {
namespace {

// The composed program with the settings window wired as the running program
// wires it: the failure alert opens it, and it changes what the event tap takes.
class SettingsWindowEndToEndTest : public testing::Test {
protected:
    SettingsWindowEndToEndTest()
    {
        // A HUD callback that shows nothing and a single background thread for the composed
        // program.
        AppComposition::Options options;
        options.showHUD = [](const std::string&, const std::optional<std::string>&) {};
        options.backgroundThreads = 1;
        AppComposition& app = rig.compose(rig.bundle(), std::move(options));
        settings = std::make_unique<SettingsWindowController>(
            SettingsServices{
                .mainLoop = rig.platform.loop,
                .notificationCenter = rig.platform.notificationCenter,
                .defaults = rig.platform.defaults,
                .keychain = app.secrets(),
                .history = app.history(),
                .fallbackLog = app.recoveryLog(),
                .pasteboard = rig.platform.pasteboard,
                .workspace = rig.platform.desktop.workspace(),
                .scheduler = app.notificationScheduler(),
                .permissions = app.permissions(),
                .clock = rig.platform.clock,
                .setMCPServerRunning = {},
            },
            nullptr, [] {});
        AppDelegate::Hooks hooks;
        // The presenter's button action calls show() on the controller made above, so the
        // controller has to exist before the delegate installs its observers.
        hooks.installRequestObservers = [this, &app]() -> std::shared_ptr<void> {
            return std::make_shared<CaptureFailurePresenter>(
                CaptureFailurePresenter::Services{rig.platform.loop, rig.platform.notificationCenter,
                                                  rig.platform.alerts, policy, app.permissions()},
                [this] { settings->show(); });
        };
        // Set before the delegate is made and launched, so launch sees onboarding as done.
        rig.platform.defaults.set("hasCompletedOnboarding", true);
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
        delegate->applicationDidFinishLaunching();
        // Runs whatever launch posted, so each test starts from an idle loop.
        rig.platform.loop.runUntilIdle();
    }

    ~SettingsWindowEndToEndTest() override
    {
        // Explicit order: the controller goes before the delegate, and both go before rig and
        // policy, which the presenter's services name.
        settings.reset();
        delegate.reset();
    }

    // First member, so the Qt application exists before any widget is made and is still there when
    // they are destroyed.
    QApplication& application = test::qtApplication();
    test::StandInApp rig;
    SimActivationPolicy policy;
    std::unique_ptr<SettingsWindowController> settings;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(SettingsWindowEndToEndTest, TheFailureAlertsButtonOpensErrorLogsWithTheLine)
{
    // The angle brackets have to reach the label as plain text; the check below wants exactly "buy
    // <milk>".
    ASSERT_TRUE(rig.app->recoveryLog().saveFallback("buy <milk>", "note", std::runtime_error("Disk full")));
    rig.platform.alerts.answerNextWithButton("Show recovery log");
    CaptureFailureNotice::guided("note", "Disk full", true).post(rig.platform.notificationCenter);
    // One simulated second lets the presenter show its alert; the scripted "Show recovery log"
    // answer then opens the window at the error logs.
    rig.platform.loop.advance(1.0);

    ASSERT_NE(settings->window(), nullptr);
    EXPECT_TRUE(settings->window()->isVisible());
    EXPECT_EQ(settings->model()->currentSection(), SettingsSection::errorLogs);
    ASSERT_NE(settings->model()->errorLogs(), nullptr);
    QStringList shown;
    // Only labels that are not hidden count, so text held by widgets that are not showing cannot
    // pass the checks.
    for (auto* label : settings->window()->findChildren<QLabel*>()) {
        if (!label->isHidden()) {
            shown << label->text();
        }
    }
    EXPECT_TRUE(shown.contains("buy <milk>"));
    EXPECT_TRUE(shown.contains("Disk full"));
}

// "Settings…" in the menu and the alert's button both come here: a window the
// person minimized comes back un-minimized and in front, where it was put.
TEST_F(SettingsWindowEndToEndTest, AMinimizedWindowIsRestoredWhenAskedForAgain)
{
    settings->show();
    QWidget& window = *settings->window();
    // The available area leaves out panels, so "centred" is judged against the space a window can
    // use.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Within the few pixels of a frame the window system may add.
    EXPECT_LE((window.geometry().center() - area.center()).manhattanLength(), 8)
        << "first made, the window is centred; it is at " << window.x() << "," << window.y();

    // Minimized through the window state flag, as a window manager would leave it; the next show()
    // has to clear that flag, not just raise the window.
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    ASSERT_TRUE(window.isMinimized());
    settings->show();
    EXPECT_FALSE(window.isMinimized()) << "the menu's Settings… left it minimized";
    EXPECT_TRUE(window.isVisible());

    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    // The second route in: the alert's button, through the presenter, must also restore the
    // window.
    rig.platform.alerts.answerNextWithButton("Show recovery log");
    CaptureFailureNotice::guided("note", "Disk full", true).post(rig.platform.notificationCenter);
    rig.platform.loop.advance(1.0);
    EXPECT_FALSE(window.isMinimized()) << "the alert's button left it minimized";
    EXPECT_EQ(settings->model()->currentSection(), SettingsSection::errorLogs);
}

TEST_F(SettingsWindowEndToEndTest, AShortcutRecordedInTheWindowChangesWhatTheTapAccepts)
{
    EventTapManager& tap = rig.app->eventTapManager();
    // Before anything is recorded, the dispatcher takes Control+Option.
    EXPECT_EQ(tap.dispatcher().shortcutModifiers(), KeyEventFlags::control | KeyEventFlags::alternate);
    settings->show(SettingsSection::shortcuts);
    ShortcutRecorderModel& recorder = *settings->model()->shortcuts();
    recorder.toggleRecording();
    KeyEvent held;
    held.setType(KeyEventType::flagsChanged);
    held.setFlags(KeyEventFlags::control | KeyEventFlags::shift);
    // With recording on, a flagsChanged event holding Control+Shift is taken as the new set and
    // passed straight on to the tap's dispatcher.
    recorder.handleEvent(held);
    EXPECT_EQ(tap.dispatcher().shortcutModifiers(), KeyEventFlags::control | KeyEventFlags::shift);
    // Command alone and Control alone are each refused, so the dispatcher keeps Control+Shift
    // after both.
    for (const EventFlags refused : {KeyEventFlags::command, KeyEventFlags::control}) {
        held.setFlags(refused);
        recorder.handleEvent(held);
        EXPECT_EQ(tap.dispatcher().shortcutModifiers(), KeyEventFlags::control | KeyEventFlags::shift)
            << "a refused set never reaches the tap";
    }
}

}  // namespace
}  // namespace qm
