/*
 * Draws a small spinning purple ring for AI work: a faint full circle under a brighter 100° arc.
 * The arc's position follows an angle the looping animation sets, and the animation runs only
 * while the widget is shown.
 */
#include "suggestions/views/AIProgressIndicator.h"

#include <QPainter>
#include <QVariantAnimation>

#include "suggestions/views/LoopingAnimation.h"

namespace qm {

namespace {
constexpr int kSide = 16;
// A circular indicator scaled to 0.7 in a 16 × 16 frame.
constexpr double kDiameter = 11.2;
const QColor kIndicatorPurple = QColor::fromRgbF(0.686f, 0.322f, 0.871f);
}  // namespace

AIProgressIndicator::AIProgressIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    turn_ = LoopingAnimation::make(*this, 0.0, 360.0, 1000, [this](double angle) {
        angle_ = angle;
        update();
    });
}

void AIProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The ring is centred in the 16 × 16 widget, (16 − 11.2) / 2 = 2.4 in from each side.
    const QRectF ring((kSide - kDiameter) / 2, (kSide - kDiameter) / 2, kDiameter, kDiameter);
    QColor track = kIndicatorPurple;
    track.setAlphaF(0.25f);
    painter.setPen(QPen(track, 1.6));
    painter.drawEllipse(ring);
    painter.setPen(QPen(kIndicatorPurple, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
    // at 90 − angle puts the arc's start at twelve o'clock when the angle is 0 and moves it
    // clockwise as the angle grows.
    painter.drawArc(ring, static_cast<int>((90 - angle_) * 16), 100 * 16);
}

void AIProgressIndicator::showEvent(QShowEvent* event)
{
    // Starting on show and stopping on hide keeps a hidden indicator from repainting; turn_ may be
    // empty.
    if (turn_) {
        turn_->start();
    }
    QWidget::showEvent(event);
}

void AIProgressIndicator::hideEvent(QHideEvent* event)
{
    if (turn_) {
        turn_->stop();
    }
    QWidget::hideEvent(event);
}

}  // namespace qm
