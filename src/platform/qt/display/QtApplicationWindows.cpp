/*
 * Reports Qt's active window as the key window and forwards focus-window changes to a single
 * handler. focusWindowChanged_ holds at most one subscription, dropped when the handler is
 * replaced and on destruction.
 */
#include "platform/qt/display/QtApplicationWindows.h"

#include <utility>

#include <QApplication>
#include <QObject>
#include <QWidget>
#include <QWindow>

namespace qm {

QtApplicationWindows::~QtApplicationWindows()
{
    QObject::disconnect(focusWindowChanged_);
}

const void* QtApplicationWindows::keyWindow() const
{
    // Only a QApplication has widgets; under a bare QGuiApplication there is no key window.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return nullptr;
    }
    return QApplication::activeWindow();
}

void QtApplicationWindows::setKeyWindowChangedHandler(std::function<void()> changed)
{
    // Disconnecting first lets a new handler replace the old one; an empty handler only
    // unsubscribes.
    QObject::disconnect(focusWindowChanged_);
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!changed || application == nullptr) {
        return;
    }
    // The QWindow argument is dropped: the handler hears only that the key window changed.
    focusWindowChanged_ = QObject::connect(application, &QGuiApplication::focusWindowChanged, application,
                                           [changed = std::move(changed)](QWindow*) { changed(); });
}

}  // namespace qm
