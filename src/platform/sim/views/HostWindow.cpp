#include "platform/sim/views/HostWindow.h"

#include <utility>

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QVBoxLayout>

#include "platform/notifications/Notification.h"
#include "platform/qt/display/QtKeyboardHandOff.h"
#include "platform/qt/display/QtMouseDownMonitor.h"
#include "platform/qt/display/QtScreenGeometry.h"
#include "platform/sim/accessibility/SimTextFieldSpec.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/views/HostTextFieldWidget.h"
#include "platform/workspace/Workspace.h"

namespace qm {

namespace {

SimTextFieldSpec fieldSpec(const HostWindow::Spec& spec)
{
    SimTextFieldSpec field;
    field.kind = spec.kind;
    field.value = spec.value;
    field.title = spec.windowTitle;
    field.frame = Rect(0, 0, 400, spec.kind == SimTextKind::multiLine ? 120 : 22);
    return field;
}

}  // namespace

HostWindow::HostWindow(StandInDesktop& desktop, const Spec& spec)
    : desktop_(desktop), application_(desktop.addApplication(spec.bundleIdentifier, spec.applicationName)),
      window_(application_.addWindow(spec.windowTitle)), field_(window_.addTextField(fieldSpec(spec)))
{
    setWindowTitle(QString::fromStdString(spec.applicationName + " — " + spec.windowTitle));
    setAttribute(Qt::WA_DeleteOnClose, false);
    QtMouseDownMonitor::markForeignWindow(*this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* hint = new QLabel(QStringLiteral("Another application's text field. Type //note and Space."), this);
    hint->setTextFormat(Qt::PlainText);
    layout->addWidget(hint);
    fieldWidget_ = new HostTextFieldWidget(field_, desktop.keyboard(), this);
    if (spec.kind == SimTextKind::multiLine) {
        fieldWidget_->setMinimumHeight(120);
    } else {
        fieldWidget_->setFixedHeight(22);
    }
    fieldWidget_->setMinimumWidth(400);
    layout->addWidget(fieldWidget_);
    layout->addStretch();
    field_.focus();

    // The desktop gives the application the keyboard back (a capture ended):
    // so does Qt to this window. On X11 the window takes it here and now, as
    // the overlay does: a request to the window manager is carried out
    // whenever the manager gets to it, on a loaded machine after the next
    // capture's overlay has taken the keyboard, and would end that capture.
    activationObserver_ = desktop.workspace().notificationCenter().addObserver(
        std::string(Workspace::didActivateApplicationNotification), nullptr,
        alive_.guard([this](const Notification& note) {
            const auto activated =
                note.userInfo.get<RunningApplication>(std::string(Workspace::applicationUserInfoKey));
            if (activated && activated->processIdentifier == application_.pid() &&
                std::exchange(ownActivationUnheard_, false)) {
                return;
            }
            if (application_.isFrontmost() && !isActiveWindow() && isVisible()) {
                raise();
                if (!QtKeyboardHandOff::holds(*this)) {
                    QtKeyboardHandOff().take(*this);
                }
                fieldWidget_->setFocus(Qt::ActiveWindowFocusReason);
            }
        }));
}

HostWindow::~HostWindow()
{
    desktop_.workspace().notificationCenter().removeObserver(activationObserver_);
    application_.terminate();
}

QMenuBar& HostWindow::menuBar()
{
    if (!menuBar_) {
        menuBar_ = new QMenuBar(this);
        layout()->setMenuBar(menuBar_);
    }
    return *menuBar_;
}

void HostWindow::changeEvent(QEvent* event)
{
    // The toolkit's news of the activation comes through queued events: a
    // main thread held up hears it after the window has lost the keyboard
    // again (to a capture's overlay). Such stale news must not bring the
    // application to the front, which would end that capture.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && QtKeyboardHandOff::holds(*this)) {
        // The desktop's news of this activation comes through the main loop,
        // maybe after another window has taken the keyboard (onboarding,
        // shown right after this window on a first start): it is not the
        // desktop giving the keyboard back.
        const bool wasFrontmost = application_.isFrontmost();
        if (application_.activate() && !wasFrontmost) {
            ownActivationUnheard_ = true;
        }
        field_.focus();
    }
    QWidget::changeEvent(event);
}

void HostWindow::moveEvent(QMoveEvent* event)
{
    syncFrames();
    QWidget::moveEvent(event);
}

void HostWindow::resizeEvent(QResizeEvent* event)
{
    syncFrames();
    QWidget::resizeEvent(event);
}

void HostWindow::syncFrames()
{
    window_.setFrame(QtScreenGeometry::toAccessibility(QRectF(frameGeometry())));
    if (fieldWidget_) {
        fieldWidget_->syncFrame();
    }
}

}  // namespace qm
