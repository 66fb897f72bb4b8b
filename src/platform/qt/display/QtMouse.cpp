/*
 * Keeps the last pointer position, in screen coordinates, behind a mutex. An application-wide
 * event filter stores it on every mouse move, press and release. On the GUI thread, location()
 * reads QCursor::pos and stores it before answering, while other threads get whatever was stored
 * last.
 */
#include "platform/qt/display/QtMouse.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QThread>

#include "platform/qt/display/QtScreenGeometry.h"

namespace qm {

class QtMouse::Tracker final : public QObject {
public:
    explicit Tracker(const QtMouse& mouse) : mouse_(mouse) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            mouse_.remember(QtScreenGeometry::toScreen(static_cast<QMouseEvent*>(event)->globalPosition()));
            break;
        default:
            break;
        }
        // Never consumes the event: the base filter returns false, so delivery continues.
        return QObject::eventFilter(watched, event);
    }

private:
    const QtMouse& mouse_;
};

QtMouse::QtMouse() : tracker_(std::make_unique<Tracker>(*this))
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(tracker_.get());
        // Seeds last_ so other threads get a real position before the first pointer event; without
        // an application last_ keeps its default.
        remember(QtScreenGeometry::toScreen(QPointF(QCursor::pos())));
    }
}

QtMouse::~QtMouse()
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // Stops deliveries to the tracker before tracker_ is destroyed after this body.
        application->removeEventFilter(tracker_.get());
    }
}

void QtMouse::remember(Point location) const
{
    std::lock_guard lock(mutex_);
    last_ = location;
}

Point QtMouse::location() const
{
    const QCoreApplication* application = QCoreApplication::instance();
    // QCursor::pos is read only on the application's thread.
    if (application && QThread::currentThread() == application->thread()) {
        remember(QtScreenGeometry::toScreen(QPointF(QCursor::pos())));
    }
    // Locked only after remember() has released the same non-recursive mutex; holding it across
    // that call would deadlock.
    std::lock_guard lock(mutex_);
    return last_;
}

}  // namespace qm
