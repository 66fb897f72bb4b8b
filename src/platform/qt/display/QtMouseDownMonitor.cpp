/*
 * Reports left and right mouse presses through an application-wide event filter that never
 * consumes them. For each press the filter skips repeat offers of the same press along a widget
 * chain by comparing timestamp and global position. It then finds the clicked top-level window and
 * calls the handler only when the window's foreign mark matches the scope. The mark is a dynamic
 * property on the widget, set by markForeignWindow().
 */
#include "platform/qt/display/QtMouseDownMonitor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QVariant>
#include <QWidget>

#include "platform/qt/display/QtScreenGeometry.h"

namespace qm {

namespace {
// A dynamic property; an unset property converts to false, so unmarked windows count as this
// program's own.
constexpr const char* kForeignProperty = "quillmarker.foreignApplication";
}

class QtMouseDownMonitor::Filter final : public QObject {
public:
    Filter(Scope scope, Handler handler) : scope_(scope), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Non-widget receivers are offered the press too; only widgets have a top-level window()
        // to classify.
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) {
            return QObject::eventFilter(watched, event);
        }
        const auto* press = static_cast<QMouseEvent*>(event);
        // Middle and extra buttons are ignored.
        if (press->button() != Qt::LeftButton && press->button() != Qt::RightButton) {
            return QObject::eventFilter(watched, event);
        }
        // The application filter sees the press once per widget it is offered
        // to (a child, then its parents); only the first delivery counts.
        if (seenAny_ && press->timestamp() == lastTimestamp_ && press->globalPosition() == lastPosition_) {
            return QObject::eventFilter(watched, event);
        }
        // seenAny_ keeps the first press from matching the initial zero timestamp and origin
        // position.
        seenAny_ = true;
        lastTimestamp_ = press->timestamp();
        lastPosition_ = press->globalPosition();
        // window() gives the top-level ancestor, or the widget itself when it is top-level.
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        const bool foreign = window && isForeignWindow(*window);
        // Local scope fires for an unmarked window (false == false), global scope for a marked one
        // (true == true); mixed cases do nothing.
        if (foreign == (scope_ == Scope::global)) {
            handler_(Event{QtScreenGeometry::toScreen(press->globalPosition()), window,
                           press->button() == Qt::RightButton});
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Scope scope_;
    Handler handler_;
    bool seenAny_ = false;
    // Updated for every counted press, whether or not its scope matched.
    quint64 lastTimestamp_ = 0;
    QPointF lastPosition_;
};

QtMouseDownMonitor::QtMouseDownMonitor(Scope scope, Handler handler)
    : filter_(std::make_unique<Filter>(scope, std::move(handler)))
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // Without an application object nothing is installed and the monitor stays silent.
        application->installEventFilter(filter_.get());
    }
}

QtMouseDownMonitor::~QtMouseDownMonitor()
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(filter_.get());
    }
}

void QtMouseDownMonitor::markForeignWindow(QWidget& window)
{
    window.setProperty(kForeignProperty, true);
}

bool QtMouseDownMonitor::isForeignWindow(const QWidget& window)
{
    return window.property(kForeignProperty).toBool();
}

}  // namespace qm
