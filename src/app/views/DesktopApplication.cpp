#include "app/views/DesktopApplication.h"

#include <chrono>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <fmt/format.h>

#include "app/FocusObserver.h"
#include "app/HeadlessAlertPresenter.h"
#include "app/LazyOverlayPanel.h"
#include "app/SuggestionServices.h"
#include "app/linux/IBusCaptureOverlayPanel.h"
#include "app/linux/IBusHUDWindow.h"
#include "app/linux/IBusSuggestionPanel.h"
#include "app/views/OnboardingWindowHandle.h"
#include "app/views/QtStatusItem.h"
#include "app/views/StdinKeyboard.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "capture/CaptureRouterController.h"
#include "capture/EventTapManager.h"
#include "capture/TypingContext.h"
#include "capture/views/CaptureOverlayPanelWidget.h"
#include "knowledge/MCPServer.h"
#include "knowledge/SecondBrainIndexer.h"
#include "platform/runtime/Clock.h"
#include "settings/views/SettingsWindowController.h"
#include "shell/AppUpdateChecker.h"
#include "shell/CaptureFailurePresenter.h"
#include "shell/HUDRequestHandler.h"
#include "shell/NotificationDelegate.h"
#include "shell/views/HUDWindowWidget.h"
#include "suggestions/sim/SimOverlayPanel.h"
#include "suggestions/views/OverlayPanelWidget.h"
#include "targets/ActiveCountdownController.h"
#include "targets/NotificationScheduler.h"

namespace qm {

namespace {

// How long the end on a lost display waits for lines on their way to their
// targets: a logout gives its clients a few seconds before it kills them.
constexpr std::chrono::milliseconds kLongestSettleOnDisplayLoss{2000};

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
                eventStoreAccessPrompt(options_.headless),
                // Our windows must be on the desktop whose keys we take: the X
                // server's on X11, the compositor's (Qt's "wayland") on Wayland.
                options_.standIn || options_.headless || options_.typeStandardInput ||
                        (QGuiApplication::platformName() != QStringLiteral("xcb") &&
                         QGuiApplication::platformName() != QStringLiteral("wayland"))
                    ? LinuxPlatform::Desktop::other
                    : LinuxPlatform::Desktop::sessionWhereAvailable),
      standIn_(platform_.onSessionDesktop() ? nullptr : std::make_unique<StandInSession>(platform_)),
      guard_(platform_.loop, platform_.notificationCenter, windows_),
      hud_(platform_.loop, platform_.screens, makeHUDWindow()),
      headlessAlerts_(options_.headless ? std::make_unique<HeadlessAlertPresenter>() : nullptr)
{
    PlatformBundle bundle = platform_.bundle(options_.applicationSupport);
    bundle.alerts = alerts();
    app_ = std::make_unique<AppComposition>(std::move(bundle), compositionOptions());
    if (IBusKeyboard* keyboard = platform_.ibusKeyboard()) {
        // No focus events tell of the field the keys go to on this desktop
        // (its accessibility bus may be off): the input method does, and the
        // typing before goes as on any focus change.
        keyboard->setNewFieldObserver([this](std::u16string_view textBeforeCaret) {
            app_->captureRouter().triggerTransition().startPassiveBufferInField(textBeforeCaret);
            app_->eventTapManager().typingContext().clearContext(std::nullopt, false);
        });
    }
    countdown_ = std::make_unique<ActiveCountdownController>(
        platform_.loop, platform_.clock, platform_.notificationCenter, app_->notificationScheduler());
    if (standIn_) {
        host_ = std::make_unique<HostWindow>(standIn_->desktop(), options_.hostWindow);
        host_->setGeometry(120, 160, 520, 120);
    }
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
            .workspace = platform_.sessionWorkspace(),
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
            .pasteboard = platform_.sessionPasteboard(),
            .workspace = platform_.sessionWorkspace(),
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
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        displayLoss_ = std::make_unique<DisplayLoss>([this] {
            std::string kept = keepOpenCapture("The display closed before the capture was sent.")
                                   ? ". The open capture's line is kept in the recovery log"
                                   : "";
            // The process ends past every destructor: the lines on their way
            // to their targets are written now, or kept.
            const std::size_t unwritten = app_->captureRouter().commit().settleSends(
                kLongestSettleOnDisplayLoss,
                std::runtime_error("The display closed before the line was written."));
            if (unwritten > 0) {
                kept += fmt::format(". {} line{} not yet written {} kept in the recovery log", unwritten,
                                    unwritten == 1 ? "" : "s", unwritten == 1 ? "is" : "are");
            }
            platform_.defaults.synchronize();
            return kept;
        });
    }
}

DesktopApplication::~DesktopApplication()
{
    if (IBusKeyboard* keyboard = platform_.ibusKeyboard()) {
        keyboard->setNewFieldObserver({});
        keyboard->sync();
    }
    displayLoss_.reset();
    keyboard_.reset();
    settings_.reset();
    delegate_.reset();
    notificationDelegate_.reset();
    statusMenu_.reset();
    menuWindow_.reset();
    host_.reset();
    countdown_.reset();
    app_.reset();
    platform_.defaults.synchronize();
}

std::unique_ptr<HUDWindow> DesktopApplication::makeHUDWindow()
{
    IBusKeyboard* keyboard = platform_.ibusKeyboard();
    if (!keyboard) {
        return std::make_unique<HUDWindowWidget>(platform_.loop);
    }
    return std::make_unique<IBusHUDWindow>(platform_.loop, caretPopup(*keyboard, false));
}

std::function<void(std::optional<IBusCaretPopup>)> DesktopApplication::caretPopup(IBusKeyboard& keyboard,
                                                                                  bool forCapture)
{
    return [this, &keyboard, forCapture](std::optional<IBusCaretPopup> popup) {
        // One popup at the caret: while a capture is open it is the capture's.
        if (!forCapture && app_ && app_->captureRouter().captureMode().isCaptureModeActive()) {
            return;
        }
        popup ? keyboard.showPopup(std::move(*popup)) : keyboard.hidePopup();
    };
}

AppComposition::Options DesktopApplication::compositionOptions()
{
    AppComposition::Options options;
    options.showHUD = [this](const std::string& message, const std::optional<std::string>& image) {
        hud_.show(message, image);
    };
    options.makeOverlayPanel =
        [this](CaptureRouterController& router) -> std::shared_ptr<CaptureOverlayPanel> {
        if (IBusKeyboard* keyboard = platform_.ibusKeyboard()) {
            // No window of ours can sit at another application's caret there:
            // the capture is the input method's popup.
            return std::make_shared<IBusCaptureOverlayPanel>(
                platform_.loop, router, platform_.notificationCenter, platform_.defaults, *keyboard,
                *keyboard, caretPopup(*keyboard, true), [keyboard](std::function<void()> fieldLeft) {
                    keyboard->setFieldLeftObserver(std::move(fieldLeft));
                });
        }
        return std::make_shared<CaptureOverlayPanelWidget>(platform_.loop, platform_.clock, router,
                                                           platform_.notificationCenter, platform_.screens,
                                                           platform_.defaults, guard_);
    };
    options.isOwnEditableWindowKey = [this] { return guard_.isOwnEditableWindowKey(); };
    options.withAssistant = true;
    options.makeSuggestionPanel = [this](AppComposition& app) -> std::shared_ptr<OverlayPanel> {
        if (options_.headless) {
            return std::make_shared<SimOverlayPanel>();  // nobody could see it
        }
        if (IBusKeyboard* keyboard = platform_.ibusKeyboard()) {
            return std::make_shared<IBusSuggestionPanel>(caretPopup(*keyboard, false));
        }
        auto panel = std::make_shared<LazyOverlayPanel>([this, &app] {
            return std::make_shared<OverlayPanelWidget>(
                platform_.loop, platform_.notificationCenter, platform_.defaults, platform_.screens,
                platform_.sessionWorkspace(), AIPromptServices::from(app.assistant()->aiEngine()));
        });
        suggestionPanel_ = panel;
        return panel;
    };
    options.suggestionCountersChanged = [this] {
        if (delegate_) {
            delegate_->rebuildStatusMenu();
        }
    };
    if (platform_.onX11Desktop()) {
        // Its connection is to the server the windows are on.
        options.keyboardConnectionLost = [this] {
            if (displayLoss_) {
                displayLoss_->end();
            }
        };
    }
    // After an update was opened: the same way out as a quit.
    options.terminateApplication = [] { QApplication::quit(); };
    return options;
}

AppDelegate::Hooks DesktopApplication::delegateHooks()
{
    AppDelegate::Hooks hooks;
    hooks.startKeyboardGuardSelfHealing = [this] { guard_.startSelfHealing(); };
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
                         [this] { settings_->show(); }},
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
        if (!host_ && !QSystemTrayIcon::isSystemTrayAvailable() && !menuWindow().isVisible()) {
            // Started at login, after a crash or by the input method daemon,
            // the window waits minimized (in the overview and the window
            // switcher) instead of taking the keyboard from the field the
            // person types in; after onboarding it comes up as that window goes.
            if (launching_) {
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
    settings_->show(section);
    platform_.activationPolicy.activate(true);
}

void DesktopApplication::launch()
{
    // On the stand-in desktop the person types into the host window. On the
    // session's own desktop they type into their own applications, and a
    // window of ours shows only to hold the menu where there is no tray,
    // once the menu is there (after onboarding).
    if (host_) {
        host_->show();
        host_->activateWindow();
    }
    // The suggestion panel's window is made on the loop's first turn, ahead of
    // the first suggestion but after the keyboard listener is up. Posted before
    // the listener starts, it comes before anything a key sends to the main
    // thread: the panel's model hears the AI prompt's notifications from then.
    platform_.loop.post([panel = suggestionPanel_] {
        if (const auto made = panel.lock()) {
            made->prepare();
        }
    });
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
    if (host_) {
        return *host_;
    }
    if (!menuWindow_) {
        menuWindow_ = std::make_unique<OwnMenuWindow>();
    }
    return *menuWindow_;
}

QMenuBar& DesktopApplication::menuBar()
{
    return host_ ? host_->menuBar() : static_cast<OwnMenuWindow&>(menuWindow()).menuBar();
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
        return host_ && QApplication::activeWindow() == host_.get();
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
