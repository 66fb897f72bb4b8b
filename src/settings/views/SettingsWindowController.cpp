/*
 * Keeps one settings window for the process. The first show() builds the model, the widget on that
 * model and the QtWindow wrapping the widget, and later calls reuse all three. Each show()
 * refreshes a hidden window, registers it with the keyboard guard, lifts it out of the minimized
 * state and brings it forward. The destructor unregisters it and frees the three in reverse order.
 */
#include "settings/views/SettingsWindowController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "platform/qt/display/QtWindow.h"
#include "settings/SettingsWindowModel.h"
#include "settings/views/SettingsWindowWidget.h"
#include "shell/OwnWindowKeyboardGuard.h"

namespace qm {

SettingsWindowController::SettingsWindowController(SettingsServices services, OwnWindowKeyboardGuard* guard,
                                                   std::function<void()> windowClosed)
    : services_(std::move(services)), guard_(guard), windowClosed_(std::move(windowClosed))
{
}

SettingsWindowController::~SettingsWindowController()
{
    // Unregister while the QtWindow still exists; platformWindow_ is null when show() never ran.
    if (guard_ && platformWindow_) {
        guard_->unregisterEditableWindow(*platformWindow_);
    }
    // The QtWindow refers to the widget and the widget to the model, so each goes before what it
    // was built on.
    platformWindow_.reset();
    window_.reset();
    model_.reset();
}

void SettingsWindowController::show(std::optional<SettingsSection> section)
{
    if (!window_) {
        model_ = std::make_unique<SettingsWindowModel>(services_);
        window_ = std::make_unique<SettingsWindowWidget>(*model_);
        window_->onClosed = [this] {
            if (windowClosed_) {
                windowClosed_();
            }
        };
        platformWindow_ = std::make_unique<QtWindow>(*window_, services_.notificationCenter);
        centreOnScreen(*window_);
    }
    // A hidden window is rebuilt from the model before it appears, so a reopened window shows
    // current values; a visible one keeps its page as it is.
    if (!window_->isVisible()) {
        model_->appear();
        window_->rebuildPage();
    }
    if (section) {
        model_->selectSection(*section);
    }
    if (guard_) {
        guard_->registerEditableWindow(*platformWindow_);
    }
    // A minimized window stays iconic through show() and raise(): whoever
    // asks for the window means to see it.
    if (window_->isMinimized()) {
        window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool SettingsWindowController::isShown() const
{
    return window_ && window_->isVisible();
}

void SettingsWindowController::centreOnScreen(QWidget& window)
{
    // The screen under the pointer, else the primary one; with neither, the window stays where Qt
    // put it.
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen) {
        // QRect centres round down: for a 1920×1080 area at the origin and an 800×600 window,
        // (959, 539) − (399, 299) moves it to (560, 240).
        window.move(screen->availableGeometry().center() - window.rect().center());
    }
}

}  // namespace qm
