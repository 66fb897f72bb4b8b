#include "app/views/DesktopApplication.h"

#include <chrono>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <fmt/format.h>

#include "app/FocusObserver.h"
#include "app/HeadlessAlertPresenter.h"
#include "app/SuggestionServices.h"
#include "app/linux/ProgramStateBus.h"
#include "app/views/DesktopSessionFactory.h"
#include "app/views/OnboardingWindowHandle.h"
#include "app/views/QtStatusItem.h"
#include "app/views/StdinKeyboard.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "capture/CaptureRouterController.h"
#include "capture/EventTapManager.h"
#include "capture/TypingContext.h"
#include "knowledge/MCPServer.h"
#include "knowledge/SecondBrainIndexer.h"
#include "platform/runtime/Clock.h"
#include "settings/views/SettingsWindowController.h"
#include "shell/AppUpdateChecker.h"
#include "shell/CaptureFailurePresenter.h"
#include "shell/HUDRequestHandler.h"
#include "shell/NotificationDelegate.h"
#include "suggestions/sim/SimOverlayPanel.h"
#include "targets/ActiveCountdownController.h"
#include "targets/NotificationScheduler.h"

namespace qm {

namespace {

// How long the end on a lost display waits for lines on their way to their
// targets: a logout gives its clients a few seconds before it kills them.
constexpr std::chrono::milliseconds kLongestSettleOnDisplayLoss{2000};

// The title of our window the desktop gave the keyboard to, if any.
std::optional<std::string> activeWindowTitle()
{
    const QWidget* window = QApplication::activeWindow();
    if (!window) {
        return std::nullopt;
    }
    return window->windowTitle().toStdString();
}

// Without a display nobody can answer a dialog: whoever typed a //calendar or
// //reminders line on standard input asked for it.
VdirEventStoreBackend::AccessPrompt eventStoreAccessPrompt(bool headless)
{
    if (!headless) {
        return {};  // the platform's alert
    }
    return [](EventStoreEntityType, std::function<void(bool)> answer) {
        Log::print("🔓 Quillmarker: headless run: access to calendars and reminders granted");
        answer(true);
    };
}

}  // namespace

DesktopApplication::DesktopApplication(Options options)
    : options_(std::move(options)),
      platform_(Clock::system(), options_.defaultsFile,
                options_.applicationSupport / paths::kBundleIdentifier / "notification-schedule.json",
                eventStoreAccessPrompt(options_.headless)),
      guard_(platform_.loop, platform_.notificationCenter, windows_),
      desktop_(DesktopSessionFactory::open(
          DesktopSessionFactory::Environment::current(options_.standIn || options_.headless ||
                                                      options_.typeStandardInput),
          platform_, guard_, options_.hostWindow)),
      hud_(platform_.loop, platform_.screens, desktop_->makeHUDWindow()),
      headlessAlerts_(options_.headless ? std::make_unique<HeadlessAlertPresenter>() : nullptr)
{
    PlatformBundle bundle = platform_.bundle(*desktop_, options_.applicationSupport);
    bundle.alerts = alerts();
    app_ = std::make_unique<AppComposition>(std::move(bundle), compositionOptions());
    desktop_->attach(desktopProgram());
    countdown_ = std::make_unique<ActiveCountdownController>(
        platform_.loop, platform_.clock, platform_.notificationCenter, app_->notificationScheduler());
    statusMenu_ = std::make_unique<StatusMenuController>(
        StatusMenuController::Services{
            .clock = platform_.clock,
            .defaults = platform_.defaults,
            .notificationCenter = platform_.notificationCenter,
            .permissions = app_->permissions(),
            .history = app_->history(),
            .openLoops = app_->records().openLoops(),
            .shortVersion = QM_VERSION,
        },
        statusMenuHooks());
    delegate_ = std::make_unique<AppDelegate>(
        AppDelegate::Services{
            .mainLoop = platform_.loop,
            .defaults = platform_.defaults,
            .notificationCenter = platform_.notificationCenter,
            .workspace = desktop_->workspace(),
            .alerts = alerts(),
            .permissions = app_->permissions(),
            .eventTapManager = app_->eventTapManager(),
        },
        delegateHooks());
    settings_ = std::make_unique<SettingsWindowController>(
        SettingsServices{
            .mainLoop = platform_.loop,
            .notificationCenter = platform_.notificationCenter,
            .defaults = platform_.defaults,
            .keychain = app_->secrets(),
            .history = app_->history(),
            .fallbackLog = app_->recoveryLog(),
            .pasteboard = desktop_->pasteboard(),
            .workspace = desktop_->workspace(),
            .scheduler = app_->notificationScheduler(),
            .permissions = app_->permissions(),
            .clock = platform_.clock,
            .setMCPServerRunning =
                [this](bool running) {
                    if (auto* assistant = app_->assistant()) {
                        running ? assistant->mcpServer().start() : assistant->mcpServer().stop();
                    }
                },
        },
        &guard_, [this] { delegate_->windowWillClose(WindowCloseHandler::ClosingWindow::settings); });
    stateBus_ = ProgramStateBus::publish(
        *app_,
        {.name = std::string(desktop_->name()),
         .accessibilityBus = desktop_->usesAccessibilityBus(),
         .windows =
             [] {
                 std::vector<std::string> titles;
                 for (const QWidget* window : QApplication::topLevelWidgets()) {
                     if (window->isVisible() && !window->isMinimized() && !window->windowTitle().isEmpty()) {
                         titles.push_back(window->windowTitle().toStdString());
                     }
                 }
                 return titles;
             },
         .activeWindow = activeWindowTitle,
         .statusMenu = [this] { return desktop_->statusMenuTraffic(); },
         .inputMethod = [this] { return desktop_->inputMethodState(); }});
}

DesktopApplication::~DesktopApplication()
{
    stateBus_.reset();
    desktop_->detach();
    keyboard_.reset();
    settings_.reset();
    delegate_.reset();
    notificationDelegate_.reset();
    statusMenu_.reset();
    menuWindow_.reset();
    countdown_.reset();
    app_.reset();
    platform_.defaults.synchronize();
}

DesktopSession::Program DesktopApplication::desktopProgram()
{
    return DesktopSession::Program{
        // The typing before goes as on any focus change.
        .newFieldFocused =
            [this](std::u16string_view textBeforeCaret) {
                app_->captureRouter().triggerTransition().startPassiveBufferInField(textBeforeCaret);
                TypingContext& typing = app_->eventTapManager().typingContext();
                typing.clearContext(std::nullopt, false);
                // The space a suggestion ended with is in the field left.
                typing.setLastActionWasSuggestionWithTrailingSpace(false);
            },
        .isCaptureOpen = [this] { return app_->captureRouter().captureMode().isCaptureModeActive(); },
        .keepOnDisplayLoss = [this] { return keepOnDisplayLoss(); },
    };
}

std::string DesktopApplication::keepOnDisplayLoss()
{
    std::string kept = keepOpenCapture("The display closed before the capture was sent.")
                           ? ". The open capture's line is kept in the recovery log"
                           : "";
    // The process ends past every destructor: the lines on their way to
    // their targets are written now, or kept.
    const std::size_t unwritten = app_->captureRouter().commit().settleSends(
        kLongestSettleOnDisplayLoss, std::runtime_error("The display closed before the line was written."));
    if (unwritten > 0) {
        kept += fmt::format(". {} line{} not yet written {} kept in the recovery log", unwritten,
                            unwritten == 1 ? "" : "s", unwritten == 1 ? "is" : "are");
    }
    platform_.defaults.synchronize();
    return kept;
}

AppComposition::Options DesktopApplication::compositionOptions()
{
    AppComposition::Options options;
    options.showHUD = [this](const std::string& message, const std::optional<std::string>& image) {
        hud_.show(message, image);
    };
    options.makeOverlayPanel = [this](CaptureRouterController& router) {
        return desktop_->makeCaptureOverlayPanel(router);
    };
    options.isOwnEditableWindowKey = [this] { return guard_.isOwnEditableWindowKey(); };
    options.withAssistant = true;
    options.makeSuggestionPanel = [this](AppComposition& app) -> std::shared_ptr<OverlayPanel> {
        if (options_.headless) {
            return std::make_shared<SimOverlayPanel>();  // nobody could see it
        }
        return desktop_->makeSuggestionPanel(app);
    };
    options.suggestionCountersChanged = [this] {
        if (delegate_) {
            delegate_->rebuildStatusMenu();
        }
    };
    options.keyboardConnectionLost = desktop_->keyboardLost();
    // After an update was opened: the same way out as a quit.
    options.terminateApplication = [] { QApplication::quit(); };
    return options;
}

AppDelegate::Hooks DesktopApplication::delegateHooks()
{
    AppDelegate::Hooks hooks;
    hooks.startKeyboardGuardSelfHealing = [this] { guard_.startSelfHealing(); };
    // Capture comes with its permission while the menu's window is up.
    hooks.captureStarted = [this] {
        if (menuWindow_) {
            menuWindow_->refresh();
        }
    };
    hooks.configureNotificationCategories = [this] { app_->notificationScheduler().configureCategories(); };
    hooks.startCountdown = [this] { countdown_->start(); };
    hooks.startMCPServer = [this] { app_->assistant()->mcpServer().start(); };
    hooks.triggerReindex = [this] { app_->assistant()->indexer().triggerAsyncReindex(); };
    hooks.showHUD = [this](const std::string& message, const std::optional<std::string>& image) {
        hud_.show(message, image);
    };
    hooks.installNotificationDelegate = [this] {
        // The centre holds its delegate weakly: the program keeps it.
        notificationDelegate_ = std::make_shared<NotificationDelegate>(
            platform_.loop, [this] { app_->updateChecker().restartToUpdate(); });
        platform_.userNotifications.setDelegate(notificationDelegate_);
    };
    hooks.installRequestObservers = [this, showHUD = hooks.showHUD]() -> std::shared_ptr<void> {
        struct RequestObservers {
            HUDRequestHandler hud;
            CaptureFailurePresenter failures;
        };
        // Built in place: neither handler can be moved.
        return std::shared_ptr<RequestObservers>(new RequestObservers{
            .hud = {HUDRequestHandler::Services{platform_.loop, platform_.notificationCenter,
                                                platform_.distributedNotifications},
                    [this] { return app_->records().quietWindow().isActive(); }, showHUD},
            .failures = {CaptureFailurePresenter::Services{platform_.loop, platform_.notificationCenter,
                                                           alerts(), platform_.activationPolicy,
                                                           app_->permissions()},
                         [this] { openSettings(); }},
        });
    };
    app_->focusObserver().attach(hooks);
    if (auto* suggestions = app_->suggestions()) {
        hooks.tapDelegate = &suggestions->display();
    }
    hooks.setActivationPolicy = [this](bool regular) {
        return platform_.activationPolicy.setActivationPolicy(regular ? ActivationPolicy::Policy::regular
                                                                      : ActivationPolicy::Policy::accessory);
    };
    // Headless, nobody could see or install an update (and scripted runs
    // stay off the network).
    if (!options_.headless) {
        hooks.checkForUpdatesIfNeeded = [this] { app_->updateChecker().checkForUpdatesIfNeeded(); };
    }
    hooks.makeStatusItem = [this] {
        auto item = std::make_unique<QtStatusItem>(*statusMenu_, [this]() -> QMenuBar& { return menuBar(); });
        // Where the desktop shows the menu itself, no window needs to hold it.
        const bool menuElsewhere =
            desktop_->offerStatusMenu([this] { return statusMenu_->currentMenu(); },
                                      [this](const StatusMenuItem& row) { statusMenu_->perform(row); });
        if (!menuElsewhere && !desktop_->hostWindow() && !QSystemTrayIcon::isSystemTrayAvailable() &&
            !menuWindow().isVisible()) {
            // Started at login, after a crash or by the input method daemon,
            // the window waits minimized (in the overview and the window
            // switcher) instead of taking the keyboard from the field the
            // person types in; after onboarding it comes up as that window goes.
            if (launching_) {
                // A window manager may map it normal all the same (Qt 6.4 on
                // X11 does not start a window minimized) and, with no typing
                // it has seen, hand it the focus: the window asks for none
                // (its menus still open on a click and take the keys while
                // open) and no activation.
                menuWindow().setWindowFlag(Qt::WindowDoesNotAcceptFocus);
                menuWindow().setAttribute(Qt::WA_ShowWithoutActivating);
                menuWindow().showMinimized();
            } else {
                menuWindow().show();
            }
        }
        countdown_->attach(item->countdownSink());
        return item;
    };
    if (!options_.headless) {
        hooks.makeOnboardingWindow = [this](OnboardingWindow::Callbacks callbacks) {
            auto* window = new OnboardingWindowWidget(
                OnboardingViewModel::Services{
                    .mainLoop = platform_.loop,
                    .clock = platform_.clock,
                    .defaults = platform_.defaults,
                    .notificationCenter = platform_.notificationCenter,
                    .permissions = app_->permissions(),
                    .calendar = std::nullopt,
                },
                platform_.notificationCenter, &guard_,
                OnboardingWindowWidget::Callbacks{.completed = std::move(callbacks.completed),
                                                  .closed = std::move(callbacks.closed)});
            return std::make_unique<OnboardingWindowHandle>(window);
        };
    }
    return hooks;
}

StatusMenuController::Hooks DesktopApplication::statusMenuHooks()
{
    StatusMenuController::Hooks hooks;
    hooks.openSettingsWindow = [this] { openSettings(); };
    hooks.checkForUpdatesManually = [this] { app_->updateChecker().checkForUpdatesManually(); };
    hooks.restartToUpdate = [this] { app_->updateChecker().restartToUpdate(); };
    hooks.pendingUpdateVersion = [this] { return app_->updateChecker().pendingUpdateVersion(); };
    // The event loop ends; main() then runs the stop sequence.
    hooks.terminate = [] { QApplication::quit(); };
    return hooks;
}

void DesktopApplication::openSettings(std::optional<SettingsSection> section)
{
    (void)platform_.activationPolicy.setActivationPolicy(ActivationPolicy::Policy::regular);
    // A window the desktop maps anew gets the keyboard as it maps; one shown
    // already, behind another application's, asks for it.
    if (settings_->isShown()) {
        desktop_->activateOwnWindow([&] { settings_->show(section); });
    } else {
        settings_->show(section);
    }
    platform_.activationPolicy.activate(true);
}

void DesktopApplication::launch()
{
    // On the stand-in desktop the person types into the host window. On the
    // session's own desktop they type into their own applications, and a
    // window of ours shows only to hold the menu where there is no tray,
    // once the menu is there (after onboarding). The suggestion panel's
    // window is made on the loop's first turn, ahead of the first suggestion
    // but after the keyboard listener is up.
    desktop_->launch();
    launching_ = true;
    delegate_->applicationDidFinishLaunching();
    launching_ = false;
    // The capture overlay's window is made ahead of the first capture, which
    // would otherwise wait for it, but after the keyboard listener is up: the
    // first key needs the listener, not the window. (A capture that comes
    // sooner makes it itself.)
    platform_.loop.post([this] { app_->captureRouter().captureMode().prepareOverlayPanel(); });
    if (options_.headless || options_.typeStandardInput) {
        startTypingWhenTapRuns();
    }
}

QWidget& DesktopApplication::menuWindow()
{
    if (HostWindow* host = desktop_->hostWindow()) {
        return *host;
    }
    if (!menuWindow_) {
        menuWindow_ = std::make_unique<OwnMenuWindow>([this] { return tapRuns(); });
    }
    return *menuWindow_;
}

QMenuBar& DesktopApplication::menuBar()
{
    if (HostWindow* host = desktop_->hostWindow()) {
        return host->menuBar();
    }
    return static_cast<OwnMenuWindow&>(menuWindow()).menuBar();
}

AlertPresenter& DesktopApplication::alerts()
{
    if (headlessAlerts_) {
        return *headlessAlerts_;
    }
    return platform_.alerts;
}

bool DesktopApplication::tapRuns()
{
    const auto tap = app_->eventTapManager().lifecycle().eventTap();
    return tap && tap->isEnabled();
}

void DesktopApplication::startTypingWhenTapRuns()
{
    // The tap comes up on a thread of its own. Onboarding starts it only when
    // done, and is walked with the keys themselves.
    constexpr int kPollMs = 10;
    constexpr int kLongestWaitMs = 10'000;
    auto* poll = new QTimer(QApplication::instance());
    poll->setInterval(kPollMs);
    QObject::connect(poll, &QTimer::timeout, [this, poll, waited = 0]() mutable {
        waited += kPollMs;
        const bool runs = tapRuns();
        if (!runs && !delegate_->hasOnboardingWindow() && waited < kLongestWaitMs) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        if (!runs && !delegate_->hasOnboardingWindow()) {
            Log::print(
                "⚠️ Quillmarker: the keyboard listener did not start; typing standard input without it, "
                "so no // trigger is seen");
        }
        startTyping();
    });
    poll->start();
}

void DesktopApplication::startTyping()
{
    Log::print("⌨️ Quillmarker: typing standard input into the window with the keyboard (a line feed is "
               "Return, a tab is Tab)");
    keyboard_ = std::make_unique<StdinKeyboard>(
        STDIN_FILENO, options_.keyIntervalMs, [this] { return windowsInMotion(); },
        [this] { quitWhenSettled(); });
}

bool DesktopApplication::windowsInMotion()
{
    // Keys typed while a trigger is being removed are swallowed by design; and
    // the overlay has the keyboard exactly while capture mode is open.
    CaptureRouterController& router = app_->captureRouter();
    if (router.triggerTransition().isCaptureTransitionThreadSafe()) {
        return true;
    }
    // An alert is up but has not taken the keyboard yet.
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != QApplication::activeWindow()) {
        return true;
    }
    // Capture starts after onboarding: until then its window has the keyboard,
    // once it has taken it from the host window shown before it.
    if (delegate_->hasOnboardingWindow()) {
        HostWindow* host = desktop_->hostWindow();
        return host != nullptr && QApplication::activeWindow() == host;
    }
    return router.captureMode().isCaptureModeActive() != guard_.isOwnEditableWindowKey();
}

void DesktopApplication::quitWhenSettled()
{
    // A capture still open or on its way to its target finishes first: a
    // line waiting behind another for the same note would be dropped with the
    // main loop, and a failed one would never reach the recovery log.
    if (app_->captureRouter().captureMode().isCaptureModeActive()) {
        Log::print("⌨️ Quillmarker: standard input has ended with a capture open; quitting once it ends");
    }
    auto* poll = new QTimer(QApplication::instance());
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [this, poll] {
        const CaptureRouterController& router = app_->captureRouter();
        if (router.captureMode().isCaptureModeActive() || router.commit().hasSendsUnderWay()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        QApplication::quit();
    });
    poll->start();
}

void DesktopApplication::terminate()
{
    keyboard_.reset();
    // A logout's SIGTERM while a capture is open: nobody can finish the line.
    if (keepOpenCapture("Quillmarker quit before the capture was sent.")) {
        Log::print("💾 Quillmarker: quitting with a capture open; its line is kept in the recovery log");
    }
    delegate_->applicationWillTerminate();
}

bool DesktopApplication::keepOpenCapture(const char* reason)
{
    return app_->captureRouter().commit().keepOpenCapture(std::runtime_error(reason));
}

}  // namespace qm
