#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/AppComposition.h"
#include "app/AppDelegate.h"
#include "app/DesktopSession.h"
#include "app/StatusMenuController.h"
#include "app/linux/LinuxPlatform.h"
#include "app/views/OwnMenuWindow.h"
#include "platform/qt/display/QtApplicationWindows.h"
#include "platform/sim/views/HostWindow.h"
#include "settings/SettingsSection.h"
#include "shell/HUDPanel.h"
#include "shell/OwnWindowKeyboardGuard.h"

class QMenuBar;
class QWidget;

namespace qm {

class ActiveCountdownController;
class AlertPresenter;
class NotificationDelegate;
class ProgramStateBus;
class SettingsWindowController;
class StdinKeyboard;

// The running program on this machine: the Linux platform and the desktop
// chosen at start (the session's own, or with --stand-in and where there is
// none, the stand-in desktop with its host window to type into); the
// services composed over them, the HUD, the capture overlay and the app
// delegate that starts them. Build it after the QApplication, on the main
// thread.
class DesktopApplication {
public:
    struct Options {
        // Where the program keeps its files ("com.quillmarker.app" goes inside).
        std::filesystem::path applicationSupport;
        // The user defaults' file.
        std::filesystem::path defaultsFile;
        // No display: keys come from standard input, and onboarding, which
        // needs someone to look at it, is passed over.
        bool headless = false;
        // Standard input is typed into the window with the keyboard also with
        // a display (headless, it always is), so a script can walk onboarding.
        bool typeStandardInput = false;
        // The stand-in desktop and its host window even in an X11 session
        // (headless runs, standard-input typing and Qt on another platform
        // than X11 always use it).
        bool standIn = false;
        // Pace of the standard-input keyboard.
        int keyIntervalMs = 20;
        // The stand-in application and field the host window shows.
        HostWindow::Spec hostWindow;
    };

    explicit DesktopApplication(Options options);
    ~DesktopApplication();
    DesktopApplication(const DesktopApplication&) = delete;
    DesktopApplication& operator=(const DesktopApplication&) = delete;

    // The start-up sequence. In headless mode the program quits once standard
    // input has ended and its keys were typed.
    void launch();
    // The stop sequence; then the object may be destroyed.
    void terminate();

    AppComposition& composition() { return *app_; }
    // The stand-in desktop's window to type into; on the stand-in desktop only.
    HostWindow& hostWindow() { return *desktop_->hostWindow(); }
    // The settings window's opener, for the failure alert.
    SettingsWindowController& settingsWindow() { return *settings_; }
    // Opens the settings window, on `section` when given, as the status menu's
    // "Settings…" does: the program becomes a regular application in front
    // until the window closes.
    void openSettings(std::optional<SettingsSection> section = std::nullopt);

private:
    AppComposition::Options compositionOptions();
    AppDelegate::Hooks delegateHooks();
    StatusMenuController::Hooks statusMenuHooks();
    bool windowsInMotion();
    void quitWhenSettled();
    // Types standard input once the keyboard listener runs: a key typed before
    // would reach the host field as plain text, its trigger unseen.
    void startTypingWhenTapRuns();
    bool tapRuns();
    void startTyping();
    // The window that holds the menu where there is no tray: the window the
    // person types into where the desktop brings one, else a window of its own.
    QWidget& menuWindow();
    QMenuBar& menuBar();
    // The alerts of this run: none on screen when headless.
    AlertPresenter& alerts();
    // The program ends with a capture open: its line goes to the recovery log
    // with `reason`. True when a line was kept.
    bool keepOpenCapture(const char* reason);
    // What the desktop is told once the program is composed over it.
    DesktopSession::Program desktopProgram();
    // The display is gone: the open capture's line and those on their way
    // are kept; returns what was kept, as sentences that end the log line.
    std::string keepOnDisplayLoss();

    Options options_;
    LinuxPlatform platform_;
    QtApplicationWindows windows_;
    OwnWindowKeyboardGuard guard_;
    // What the person types into, chosen once.
    std::unique_ptr<DesktopSession> desktop_;
    HUDPanel hud_;
    std::unique_ptr<AlertPresenter> headlessAlerts_;
    std::unique_ptr<AppComposition> app_;
    std::unique_ptr<ActiveCountdownController> countdown_;
    // Holds the menu on a desktop where there is no tray.
    std::unique_ptr<OwnMenuWindow> menuWindow_;
    // The start-up sequence runs: no window the person did not open may take
    // the keyboard from the application they type in.
    bool launching_ = false;
    std::unique_ptr<StatusMenuController> statusMenu_;
    std::unique_ptr<AppDelegate> delegate_;
    std::shared_ptr<NotificationDelegate> notificationDelegate_;
    std::unique_ptr<SettingsWindowController> settings_;
    std::unique_ptr<StdinKeyboard> keyboard_;
    // What tests and scripts read of the running program.
    std::unique_ptr<ProgramStateBus> stateBus_;
};

}  // namespace qm
