/*
 * Draws a pill-shaped card with a gold check icon and one line of white message text over a soft
 * gold glow. setMessage stores the text and asks for relayout and repaint only when it changes,
 * sizeHint sizes the widget to that text plus padding and a shadow margin, and paintEvent draws
 * the card inside that margin.
 */
#include "onboarding/views/OnboardingHudView.h"

#include <QPainter>
#include <QPainterPath>

#include "onboarding/views/OnboardingStyle.h"
#include "shell/views/SymbolIcon.h"

namespace qm {

namespace {

using Style = OnboardingStyle;

// Icon side, gap between icon and text, and the card's horizontal and vertical padding, in logical
// pixels.
constexpr int kIcon = 16;
constexpr int kRowSpacing = 10;
constexpr int kHorizontal = 16;
constexpr int kVertical = 10;
// Room for the shadow around the card.
constexpr int kShadow = 8;

// sizeHint and paintEvent both use this one font, so the measured width matches the drawn text.
QFont messageFont()
{
    return Style::font(12, true);
}

}  // namespace

OnboardingHudView::OnboardingHudView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingHud"));
    // Mouse events pass through to whatever lies under the card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OnboardingHudView::setMessage(const std::string& message)
{
    const QString value = QString::fromStdString(message);
    // An unchanged message skips relayout; updateGeometry tells the parent layout that sizeHint
    // has changed.
    if (value != message_) {
        message_ = value;
        updateGeometry();
        update();
    }
}

QSize OnboardingHudView::sizeHint() const
{
    const QFontMetrics metrics(messageFont());
    // For a 100-pixel message: content 16 + 10 + 100 = 126, width 126 + 32 + 16 = 174; height is
    // the taller of icon and font line, plus 20 padding and 16 shadow room.
    const int content = kIcon + kRowSpacing + metrics.horizontalAdvance(message_);
    return {content + 2 * kHorizontal + 2 * kShadow,
            std::max(kIcon, metrics.height()) + 2 * kVertical + 2 * kShadow};
}

void OnboardingHudView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card sits inside the shadow margin, raised by 3: the top inset is 5 and the bottom inset
    // 11, leaving more room for the glow below.
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow - 3, -kShadow, -kShadow - 3);
    const qreal radius = card.height() / 2;
    // Three rings, widest first and each shifted down 5, are filled at 5% gold, so the overlaps
    // build a glow that darkens toward the card; ring 3 reaches 6 out to each side, 3 up and 6
    // down.
    for (int ring = 3; ring >= 1; --ring) {
        QPainterPath glow;
        glow.addRoundedRect(card.translated(0, 5).adjusted(-ring * 2, -ring, ring * 2, ring * 2),
                            radius + ring * 2, radius + ring * 2);
        painter.fillPath(glow, Style::withOpacity(Style::brandGold(), 0.05));
    }
    QPainterPath shape;
    shape.addRoundedRect(card, radius, radius);
    painter.fillPath(shape, Style::withOpacity(Style::windowBackground(), 0.95));

    const QFontMetrics metrics(messageFont());
    const qreal left = card.left() + kHorizontal;
    painter.drawPixmap(
        QPointF(left, card.center().y() - kIcon / 2.0),
        SymbolIcon::pixmap("checkmark.circle.fill", Style::brandGold(), kIcon, devicePixelRatioF()));
    painter.setFont(messageFont());
    painter.setPen(Qt::white);
    // The text rect is two pixels wider than the measured advance so it is never narrower than the
    // text.
    painter.drawText(QRectF(left + kIcon + kRowSpacing, card.top(), metrics.horizontalAdvance(message_) + 2,
                            card.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, message_);
}

}  // namespace qm
