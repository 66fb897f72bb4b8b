/*
 * Converts rectangles and points between Qt's global coordinates, the platform's bottom-up screen
 * coordinates and Accessibility's top-down coordinates. Each call reads the primary screen's
 * geometry afresh, so results follow screen changes.
 */
#include "platform/qt/display/QtScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

namespace qm {

QRectF QtScreenGeometry::primaryGeometry()
{
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        return QRectF(primary->geometry());
    }
    // Without a primary screen, a rectangle at the origin whose height is fallbackPrimaryHeight.
    return QRectF(0, 0, 1920, fallbackPrimaryHeight);
}

Rect QtScreenGeometry::toScreen(const QRectF& global)
{
    const QRectF primary = primaryGeometry();
    // Flips y about the primary's bottom edge: with primary (0, 0, 1920, 1080), a Qt rect at y 100
    // with height 50 has its bottom at 150 from the top, giving y 1080 − 100 − 50 = 930.
    return {global.x() - primary.x(), primary.y() + primary.height() - global.y() - global.height(),
            global.width(), global.height()};
}

Point QtScreenGeometry::toScreen(const QPointF& global)
{
    const QRectF primary = primaryGeometry();
    // A point has no height, so y 100 becomes 1080 − 100 = 980.
    return {global.x() - primary.x(), primary.y() + primary.height() - global.y()};
}

QRectF QtScreenGeometry::fromScreen(const Rect& screen)
{
    const QRectF primary = primaryGeometry();
    // The inverse of toScreen for rectangles; the same flip applied back.
    return {screen.x() + primary.x(), primary.y() + primary.height() - screen.y() - screen.height(),
            screen.width(), screen.height()};
}

Rect QtScreenGeometry::toAccessibility(const QRectF& global)
{
    const QRectF primary = primaryGeometry();
    // No flip: only the origin moves to the primary's top-left.
    return {global.x() - primary.x(), global.y() - primary.y(), global.width(), global.height()};
}

QRectF QtScreenGeometry::fromAccessibility(const Rect& accessibility)
{
    const QRectF primary = primaryGeometry();
    return {accessibility.x() + primary.x(), accessibility.y() + primary.y(), accessibility.width(),
            accessibility.height()};
}

}  // namespace qm
