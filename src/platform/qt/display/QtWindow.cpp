/*
 * Turns a widget's activation, deactivation, close and destruction into named notifications posted
 * to a NotificationCenter, with the widget's address as the identity. QtWindow owns a Watcher that
 * filters the widget's events. The Watcher holds a guarded pointer, so once the widget is
 * destroyed isActive answers false. A closed_ flag makes will-close go out once, until the widget
 * is activated again.
 */
#include "platform/qt/display/QtWindow.h"

#include <string>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/notifications/NotificationCenter.h"

namespace qm {

class QtWindow::Watcher final : public QObject {
public:
    Watcher(QWidget& window, NotificationCenter& center)
        : window_(&window), identity_(&window), center_(center)
    {
        window.installEventFilter(this);
        // A widget destroyed without an accepted close still posts will-close; after a close has
        // posted it, the flag keeps destruction from posting it twice.
        QObject::connect(&window, &QObject::destroyed, this, [this] { willClose(); });
    }

    ~Watcher() override
    {
        // The QPointer is null once the widget is gone, and there is then no filter left to
        // remove.
        if (window_) {
            window_->removeEventFilter(this);
        }
    }

    bool isActive() const { return window_ && window_->isActiveWindow(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_) {
            switch (event->type()) {
            case QEvent::WindowActivate:
                // Reactivation re-arms will-close, so a later close posts it again.
                closed_ = false;
                post(Window::didBecomeKeyNotification);
                break;
            case QEvent::WindowDeactivate:
                post(Window::didResignKeyNotification);
                break;
            case QEvent::Close: {
                // Only a close the widget accepts counts: let it decide first.
                QWidget* window = window_.data();
                // Without the filter removed, the re-sent event would come back here instead of
                // reaching the widget's own close handling.
                window->removeEventFilter(this);
                QCoreApplication::sendEvent(window, event);
                // The widget may have been destroyed while handling its close, so the filter is
                // put back only if it survived.
                if (window_) {
                    window_->installEventFilter(this);
                }
                if (event->isAccepted()) {
                    willClose();
                }
                // The event has already been delivered once, so it is swallowed here rather than
                // handled a second time.
                return true;
            }
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void willClose()
    {
        if (!closed_) {
            closed_ = true;
            post(Window::willCloseNotification);
        }
    }
    void post(std::string_view name) { center_.post(std::string(name), identity_); }

    QPointer<QWidget> window_;
    // Kept apart from window_ so that notifications posted during or after destruction still carry
    // the identity QtWindow reports.
    const void* identity_;
    NotificationCenter& center_;
    bool closed_ = false;
};

QtWindow::QtWindow(QWidget& window, NotificationCenter& center)
    : identity_(&window), watcher_(std::make_unique<Watcher>(window, center))
{
}

QtWindow::~QtWindow() = default;

bool QtWindow::isKeyWindow() const
{
    return watcher_->isActive();
}

}  // namespace qm
