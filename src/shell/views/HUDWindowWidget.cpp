/*
 * Shows the HUD as a Qt widget. The HUDWindow calls for frame, visibility and alpha map onto
 * QWidget geometry, show and hide, window opacity and the QtWindowFade helper. setContent only
 * stores the view and asks for a repaint. Each paintEvent wraps the message again and lays out the
 * body, the amber symbol and at most two lines of text. Frames are converted with QtScreenGeometry
 * in both directions.
 */
#include "shell/views/HUDWindowWidget.h"

#include <QFont>
#include <QPainter>
#include <QTextLayout>

#include "platform/qt/display/QtPanelStyle.h"
#include "platform/qt/display/QtScreenGeometry.h"
#include "shell/views/SymbolIcon.h"
#include "shell/views/ViewFonts.h"

namespace qm {

namespace {

const QColor kAmber = QColor::fromRgbF(0.95f, 0.76f, 0.41f);
constexpr int kHudIconSize = 16;
constexpr int kMaximumLines = 2;

QFont hudMessageFont()
{
    return ViewFonts::system(12.5, ViewFonts::Weight::semibold);
}

// Lays `text` out in at most two lines of `width`; the last line that fits
// ends in an ellipsis when text is left over.
QStringList wrapped(const QString& text, const QFont& font, qreal width)
{
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int consumed = 0;
    // Stops after two lines even if more text remains. `consumed` then marks where the untaken
    // text begins.
    while (lines.size() < kMaximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // Each line is trimmed, so the spaces at a break are dropped.
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // If text is left over, it is appended to the last line and elided to the width. For example,
    // a message needing three lines shows two, and the second ends in an ellipsis.
    if (consumed < text.size() && !lines.isEmpty()) {
        const QFontMetricsF metrics(font);
        lines.back() = metrics.elidedText(lines.back() + text.mid(consumed), Qt::ElideRight, width);
    }
    return lines;
}

}  // namespace

HUDWindowWidget::HUDWindowWidget(MainLoop& mainLoop) : fade_(*this, mainLoop)
{
    QtPanelStyle::apply(*this, QtPanelStyle::Activation::nonActivating, QtPanelStyle::Clicks::passThrough);
    setObjectName(QStringLiteral("QuillmarkerHUD"));
    resize(240, 50);
}

HUDWindowWidget::~HUDWindowWidget() = default;

void HUDWindowWidget::setContent(const HUDView& view)
{
    view_ = view;
    update();
}

void HUDWindowWidget::setFrame(const Rect& frame)
{
    setGeometry(QtScreenGeometry::fromScreen(frame).toAlignedRect());
}

Rect HUDWindowWidget::frame() const
{
    return QtScreenGeometry::toScreen(QRectF(geometry()));
}

void HUDWindowWidget::setAlpha(double alpha)
{
    fade_.set(alpha);
}

double HUDWindowWidget::alpha() const
{
    // Reads the widget's current opacity rather than a stored value.
    return windowOpacity();
}

void HUDWindowWidget::orderFront()
{
    show();
    raise();
}

void HUDWindowWidget::orderOut()
{
    hide();
}

bool HUDWindowWidget::isVisible() const
{
    // Calls QWidget's version explicitly, since HUDWindow also declares isVisible.
    return QWidget::isVisible();
}

void HUDWindowWidget::animateAlpha(double target, double seconds, std::function<void()> completion)
{
    fade_.animate(target, seconds, std::move(completion));
}

void HUDWindowWidget::paintEvent(QPaintEvent*)
{
    QColor outline = kAmber;
    outline.setAlphaF(0.15f);
    // A fill alpha of 225 out of 255 makes the body slightly translucent. The outline is amber at
    // 15% opacity.
    QtPanelStyle::paintBody(*this, cornerRadius, QColor(28, 28, 30, 225), outline);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QFont font = hudMessageFont();
    // Width left for text after both paddings, the icon and the gap. For a 240-wide window this is
    // 240 - 32 - 16 - 10 = 182.
    const qreal textWidth = width() - 2 * horizontalPadding - kHudIconSize - spacing;
    const QStringList lines = wrapped(QString::fromStdString(view_.message), font, textWidth);
    const QFontMetricsF metrics(font);
    const qreal textHeight = metrics.lineSpacing() * static_cast<qreal>(lines.size());
    // The icon, the gap and the widest wrapped line together give the width of the stack to be
    // centred.
    const qreal contentWidth = kHudIconSize + spacing + [&] {
        qreal widest = 0;
        for (const QString& line : lines) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        return widest;
    }();
    // The stack is centred, as a hosted view centres its content.
    const qreal left = std::max<qreal>(horizontalPadding, (width() - contentWidth) / 2);
    const QPixmap icon =
        SymbolIcon::pixmap(view_.resolvedImageName(), kAmber, kHudIconSize, devicePixelRatioF());
    painter.drawPixmap(QPointF(left, (height() - kHudIconSize) / 2.0), icon);

    painter.setFont(font);
    painter.setPen(Qt::white);
    // The block of lines is centred vertically, and the first baseline is the block's top plus the
    // ascent. For example, two lines with a line spacing of 16 in a height of 50 start at a top of
    // 9.
    qreal baseline = (height() - textHeight) / 2 + metrics.ascent();
    for (const QString& line : lines) {
        painter.drawText(QPointF(left + kHudIconSize + spacing, baseline), line);
        baseline += metrics.lineSpacing();
    }
}

}  // namespace qm
