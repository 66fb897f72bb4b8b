/*
 * Builds QPainterPath shapes in the symbols' 24 × 24 box and paints them either in a colour or as
 * holes. The cut-out helpers switch to the Clear composition mode, which erases whatever lies
 * under the path. A drawing therefore fills a shape first and cuts details out of it afterwards.
 * save and restore keep each helper's pen, brush and mode from leaking into the next call.
 */
#include "platform/qt/display/SymbolPainting.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPathStroker>

namespace qm::SymbolPainting {

QPainterPath roundedRect(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

QPainterPath circle(QPointF centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath line(QPointF from, QPointF to)
{
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    return path;
}

void fill(QPainter& p, const QPainterPath& path, const QColor& color)
{
    p.fillPath(path, color);
}

void cutOut(QPainter& p, const QPainterPath& path)
{
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(path, Qt::transparent);
    p.restore();
}

void stroke(QPainter& p, const QPainterPath& path, const QColor& color, qreal width)
{
    p.save();
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void cutOutStroke(QPainter& p, const QPainterPath& path, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // The stroker turns the line into its filled outline, so it can be cleared like any other
    // area.
    cutOut(p, stroker.createStroke(path));
}

void glyphCutOut(QPainter& p, const QRectF& box, const QString& glyph, qreal pixelSize)
{
    QFont font;
    font.setBold(true);
    // The size is truncated, so 10.8 becomes 10.
    font.setPixelSize(static_cast<int>(pixelSize));
    // These are the tight bounds of the inked glyph, relative to its baseline origin, rather than
    // its advance box.
    const QRectF bounds = QFontMetricsF(font).tightBoundingRect(glyph);
    QPainterPath path;
    // Subtracting the ink's centre from the box's centre puts the ink in the middle. For example,
    // box centre (12, 12) and bounds centre (3, -4) give origin (9, 16).
    path.addText(box.center().x() - bounds.center().x(), box.center().y() - bounds.center().y(), font, glyph);
    cutOut(p, path);
}

}  // namespace qm::SymbolPainting
