/*
 * A square icon button for the panel's toolbar. It takes no focus, uses its tool tip as its
 * accessible name, and on hover scales up by 1.08 and turns its symbol and outline amber. A click
 * runs the given action, if there is one.
 */
#include "suggestions/views/OverlayToolbarButton.h"

#include <QPainter>
#include <QPainterPath>

#include "suggestions/views/QtColor.h"
#include "suggestions/views/SuggestionSymbolIcon.h"

namespace qm {

namespace {

constexpr int kButtonIconSize = 12;
constexpr int kButtonPadding = 6;
// Room for the hovered scale of 1.08.
constexpr int kButtonMargin = 1;
constexpr double kButtonCornerRadius = 5;
const QColor kButtonAmber = QColor::fromRgbF(0.95f, 0.76f, 0.41f);

}  // namespace

OverlayToolbarButton::OverlayToolbarButton(std::string iconName, const QString& toolTip,
                                           std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), iconName_(std::move(iconName))
{
    setFocusPolicy(Qt::NoFocus);
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    // Makes Qt repaint the button when the mouse enters or leaves, so the hover look follows
    // underMouse().
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) {
            // A copy: the action may rebuild the toolbar that holds this button.
            auto run = action;
            run();
        }
    });
}

QSize OverlayToolbarButton::sizeHint() const
{
    // 12 + 2 × 6 + 2 × 1 = 26 pixels each way.
    const int side = kButtonIconSize + 2 * kButtonPadding + 2 * kButtonMargin;
    return {side, side};
}

void OverlayToolbarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kButtonMargin, kButtonMargin, -kButtonMargin, -kButtonMargin);
    const bool hovered = underMouse();
    const double scale = hovered ? 1.08 : 1.0;
    // Scales about the box's centre: the 24-pixel box grows to about 25.9, 0.48 on each side,
    // which fits in the 1-pixel margin.
    painter.translate(box.center());
    painter.scale(scale, scale);
    painter.translate(-box.center());

    QPainterPath shape;
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kButtonCornerRadius, kButtonCornerRadius);
    painter.fillPath(shape, QtColor::white(hovered ? 0.08 : 0.03));
    QColor border = hovered ? kButtonAmber : QtColor::white(0.05);
    if (hovered) {
        // When hovered, the outline is amber at 30% alpha.
        border.setAlphaF(0.3f);
    }
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);

    const QPixmap icon = SuggestionSymbolIcon::pixmap(iconName_, hovered ? kButtonAmber : QtColor::white(0.6),
                                                      kButtonIconSize, devicePixelRatioF());
    // Placed at the padding, the 12-pixel icon sits centred in the 24-pixel box.
    painter.drawPixmap(QPointF(box.x() + kButtonPadding, box.y() + kButtonPadding), icon);
}

}  // namespace qm
