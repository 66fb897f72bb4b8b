/*
 * A clickable chip for one quick action of the AI prompt card: a rounded box holding the action's
 * symbol and label. It is purple with a glow when the action is selected, and faint white
 * otherwise. The action decides both the size hint and the painting, so setAction relayouts and
 * repaints after replacing it. Clicks go to the handler given at construction, and a margin around
 * the box leaves room inside the widget for the glow.
 */
#include "suggestions/views/AIQuickActionChip.h"

#include <cmath>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "shell/views/ViewFonts.h"
#include "suggestions/views/QtColor.h"
#include "suggestions/views/SuggestionSymbolIcon.h"

namespace qm {

namespace {

constexpr double kChipPaddingX = 8;
constexpr double kChipPaddingY = 5;
constexpr double kChipSpacing = 4;
constexpr int kChipIconSize = 11;
constexpr double kCornerRadius = 5;
// Room for the chosen chip's glow.
constexpr int kChipMargin = 3;

QFont labelFont()
{
    return ViewFonts::system(10, ViewFonts::Weight::bold);
}

}  // namespace

AIQuickActionChip::AIQuickActionChip(AIPromptCard::Action action, std::function<void()> onClick,
                                     QWidget* parent)
    : QAbstractButton(parent), action_(std::move(action))
{
    // Takes no keyboard focus, so clicking the chip leaves focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QString::fromStdString(action_.label));
    // With an empty handler nothing is connected: the chip is drawn, but no handler runs on a
    // click.
    if (onClick) {
        connect(this, &QAbstractButton::clicked, this, std::move(onClick));
    }
}

void AIQuickActionChip::setAction(const AIPromptCard::Action& action)
{
    // An equal action changes nothing, so no relayout or repaint is queued.
    if (action_ == action) {
        return;
    }
    action_ = action;
    updateGeometry();
    update();
}

QSize AIQuickActionChip::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    // Example: a label 40 wide gives 11 + 4 + 40 + 16 = 71. With a font height of 13 the height is
    // 13 + 10 = 23. Adding the 3-pixel margin on each side gives 77 × 29.
    const double width = kChipIconSize + kChipSpacing +
                         metrics.horizontalAdvance(QString::fromStdString(action_.label)) + 2 * kChipPaddingX;
    const double height = std::max<double>(kChipIconSize, metrics.height()) + 2 * kChipPaddingY;
    return {static_cast<int>(std::ceil(width)) + 2 * kChipMargin,
            static_cast<int>(std::ceil(height)) + 2 * kChipMargin};
}

void AIQuickActionChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kChipMargin, kChipMargin, -kChipMargin, -kChipMargin);
    QPainterPath shape;
    // The path is inset by half a pixel so the 1-pixel outline covers whole pixels inside the box.
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);

    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    QColor content;
    QColor border;
    if (action_.selected) {
        // Three rings are drawn outermost first, each 1 pixel larger than the next, with alphas
        // 0.3/4, 0.3/3 and 0.3/2 (0.075, 0.1, 0.15). Where they overlap near the box the glow
        // builds up, and the chip's own fill then covers their middle.
        for (int ring = 3; ring >= 1; --ring) {
            QPainterPath glow;
            glow.addRoundedRect(box.adjusted(-ring, -ring, ring, ring), kCornerRadius + ring,
                                kCornerRadius + ring);
            painter.fillPath(glow,
                             QColor::fromRgbF(0.686f, 0.322f, 0.871f, 0.3f / static_cast<float>(ring + 1)));
        }
        fill.setColorAt(0, QColor::fromRgbF(0.6f, 0.3f, 0.9f));
        fill.setColorAt(1, QColor::fromRgbF(0.45f, 0.15f, 0.8f));
        content = Qt::white;
        border = QColor::fromRgbF(0.7f, 0.4f, 1.0f, 0.5f);
    } else {
        fill.setColorAt(0, QtColor::white(0.05));
        fill.setColorAt(1, QtColor::white(0.03));
        content = QtColor::white(0.6);
        border = QtColor::white(0.08);
    }
    painter.fillPath(shape, fill);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);

    const double x = box.x() + kChipPaddingX;
    const QPixmap icon =
        SuggestionSymbolIcon::pixmap(action_.iconName, content, kChipIconSize, devicePixelRatioF());
    // Vertically centred: the icon's top sits half its size above the box's centre.
    painter.drawPixmap(QPointF(x, box.center().y() - kChipIconSize / 2.0), icon);
    painter.setFont(labelFont());
    painter.setPen(content);
    // The label takes the rest of the box after the icon and spacing, up to the box's right edge,
    // left-aligned and vertically centred.
    painter.drawText(QRectF(x + kChipIconSize + kChipSpacing, box.y(),
                            box.right() - x - kChipIconSize - kChipSpacing, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(action_.label));
}

}  // namespace qm
