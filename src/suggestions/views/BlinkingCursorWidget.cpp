/*
 * Shows a violet cursor bar whose size comes from BlinkingCursor and whose opacity is
 * BlinkingCursor::opacity of the time into the blink. A looping clock sets that time and repaints,
 * and it runs only while the widget is shown.
 */
#include "suggestions/views/BlinkingCursorWidget.h"

#include <QPainter>
#include <QVariantAnimation>

#include "suggestions/BlinkingCursor.h"
#include "suggestions/views/LoopingAnimation.h"

namespace qm {

namespace {
const QColor kCursorViolet = QColor::fromRgbF(0.7f, 0.4f, 1.0f);
// One full blink is two half periods, expressed in milliseconds for the animation's duration.
constexpr int kPeriodMilliseconds = static_cast<int>(2 * BlinkingCursor::halfPeriod * 1000);
}  // namespace

BlinkingCursorWidget::BlinkingCursorWidget(QWidget* parent) : QWidget(parent)
{
    setFixedSize(static_cast<int>(BlinkingCursor::width), static_cast<int>(BlinkingCursor::height));
    // The clock's value spans the same two half periods as the duration, so it matches the time
    // BlinkingCursor::opacity is given.
    clock_ = LoopingAnimation::make(*this, 0.0, 2 * BlinkingCursor::halfPeriod, kPeriodMilliseconds,
                                    [this](double elapsed) {
                                        elapsed_ = elapsed;
                                        update();
                                    });
}

BlinkingCursorWidget::~BlinkingCursorWidget() = default;

double BlinkingCursorWidget::opacity() const
{
    return BlinkingCursor::opacity(elapsed_);
}

bool BlinkingCursorWidget::isBlinking() const
{
    // Also false when no clock was made.
    return clock_ && clock_->state() == QAbstractAnimation::Running;
}

void BlinkingCursorWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(opacity());
    painter.fillRect(rect(), kCursorViolet);
}

void BlinkingCursorWidget::showEvent(QShowEvent* event)
{
    // Each show restarts at the beginning of the blink.
    elapsed_ = 0;
    if (clock_) {
        clock_->start();
    }
    QWidget::showEvent(event);
}

void BlinkingCursorWidget::hideEvent(QHideEvent* event)
{
    if (clock_) {
        clock_->stop();
    }
    QWidget::hideEvent(event);
}

}  // namespace qm
