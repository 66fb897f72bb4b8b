/*
 * Draws the icons of time as vector paths built with the shared stroke and fill helpers: a
 * stopwatch, an alarm clock, a clock with a return arrow, a calendar, a sleeping moon and a sun.
 * Every drawing works in the same coordinate space around (12, 12). A constant table pairs each
 * symbol name with its drawing function, and entries() hands that table out as a span for a
 * SymbolLookup.
 */
#include "shell/views/ClockSymbols.h"

#include <array>
#include <cmath>
#include <numbers>

#include <QPainter>

#include "platform/qt/display/SymbolPainting.h"

namespace qm::ClockSymbols {

namespace {

using namespace SymbolPainting;

// A stopwatch: the dial, the crown on top and one hand.
void timer(QPainter& p, const QColor& c)
{
    // The dial sits below the middle to leave room for the crown and its bar at y 2.5 to 5.5.
    stroke(p, circle({12, 13.5}, 8), c, lineWidth);
    stroke(p, line({9.5, 2.5}, {14.5, 2.5}), c, lineWidth);
    stroke(p, line({12, 2.5}, {12, 5.5}), c, lineWidth);
    // The single hand runs up and to the right, 3.5 units each way from the centre.
    stroke(p, line({12, 13.5}, {15.5, 10}), c, lineWidth);
    fill(p, circle({12, 13.5}, 1.5), c);
}

// An alarm clock: the dial with two hands, a bell on each shoulder and feet.
void alarm(QPainter& p, const QColor& c)
{
    stroke(p, circle({12, 13}, 7.5), c, lineWidth);
    QPainterPath hands;
    hands.moveTo(12, 8.5);
    hands.lineTo(12, 13);
    hands.lineTo(15, 14.8);
    stroke(p, hands, c, lineWidth);
    // `side` is -1 and then 1, which mirrors each bell and foot about x 12. The left bell is
    // centred at x 4.8 and the right one at x 19.2.
    for (const qreal side : {-1.0, 1.0}) {
        const QPointF centre(12 + side * 7.2, 5.2);
        QPainterPath bell;
        bell.moveTo(centre);
        // Each bell is a half disc of radius 3.4. Starting at 45 degrees on the left and at -45 on
        // the right turns both flat sides to face down towards the dial.
        bell.arcTo(QRectF(centre - QPointF(3.4, 3.4), QSizeF(6.8, 6.8)), side < 0 ? 45 : -45, 180);
        bell.closeSubpath();
        fill(p, bell, c);
        stroke(p, line({12 + side * 5, 19}, {12 + side * 6.8, 21.5}), c, lineWidth);
    }
}

// A clock face inside an arrow that runs back around it.
void clockArrowCirclepath(QPainter& p, const QColor& c)
{
    const QRectF ring(3, 3, 18, 18);
    QPainterPath arc;
    arc.arcMoveTo(ring, 200);
    // Sweeping -320 degrees from 200 runs clockwise to 240 and leaves a 40-degree gap. The
    // arrowhead goes at the 200-degree start.
    arc.arcTo(ring, 200, -320);
    stroke(p, arc, c, lineWidth);
    const double angle = 200 * std::numbers::pi / 180;
    // The sine is subtracted because Qt's arc angles run counter-clockwise with y up, while
    // painter y grows downwards. At 200 degrees this gives about (3.54, 15.08) on the ring's
    // radius of 9.
    const QPointF end(12 + 9 * std::cos(angle), 12 - 9 * std::sin(angle));
    QPainterPath head;
    head.moveTo(end + QPointF(-3.2, -1.6));
    head.lineTo(end + QPointF(0.4, 3.2));
    head.lineTo(end + QPointF(3.2, -1.2));
    head.closeSubpath();
    fill(p, head, c);
    QPainterPath hands;
    hands.moveTo(12, 7.5);
    hands.lineTo(12, 12);
    hands.lineTo(15, 14);
    stroke(p, hands, c, lineWidth);
}

// A calendar page: rings on top, a filled header and a grid of days.
void calendar(QPainter& p, const QColor& c)
{
    stroke(p, roundedRect(3, 4.5, 18, 16.5, 3), c, lineWidth);
    fill(p, roundedRect(3, 4.5, 18, 4.5, 2), c);
    // This square strip covers the lower rounded corners of the header above it, so only the
    // header's top corners stay round.
    fill(p, roundedRect(3, 7, 18, 2, 0), c);
    for (const qreal x : {7.5, 16.5}) {
        stroke(p, line({x, 2.5}, {x, 5.5}), c, lineWidth);
    }
    // Two rows of four day squares, 3.5 apart across and 3.8 apart down, starting at (5.6, 11.6).
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 4; ++column) {
            fill(p, roundedRect(5.6 + column * 3.5, 11.6 + row * 3.8, 2, 2, 0.5), c);
        }
    }
}

// A crescent moon with the zeds of sleep above it.
void moonZzz(QPainter& p, const QColor& c)
{
    // The crescent is the disc at (10, 14.5) minus a smaller disc shifted up and to the right. Its
    // outline is stroked, not filled.
    const QPainterPath moon = circle({10, 14.5}, 7.5).subtracted(circle({14.5, 10.5}, 6));
    stroke(p, moon, c, lineWidth);
    QPainterPath zeds;
    zeds.moveTo(13.5, 2);
    zeds.lineTo(18, 2);
    zeds.lineTo(13.5, 6.5);
    zeds.lineTo(18, 6.5);
    zeds.moveTo(19, 8.5);
    zeds.lineTo(22, 8.5);
    zeds.lineTo(19, 11.5);
    zeds.lineTo(22, 11.5);
    // The zeds use a fixed width of 1.8 rather than lineWidth.
    stroke(p, zeds, c, 1.8);
}

// Fills a disc of radius 5 and strokes eight rays, one every 45 degrees, each from radius 7.5 to
// 10.5. For example, ray 2 runs straight down from (12, 19.5) to (12, 22.5).
void sun(QPainter& p, const QColor& c)
{
    fill(p, circle({12, 12}, 5), c);
    QPainterPath rays;
    for (int ray = 0; ray < 8; ++ray) {
        const double angle = ray * std::numbers::pi / 4;
        rays.moveTo(12 + 7.5 * std::cos(angle), 12 + 7.5 * std::sin(angle));
        rays.lineTo(12 + 10.5 * std::cos(angle), 12 + 10.5 * std::sin(angle));
    }
    stroke(p, rays, c, 2);
}

// The array size of 6 has to match the number of entries listed.
constexpr std::array<SymbolLookup::Entry, 6> kEntries{{
    {"timer", timer},
    {"alarm", alarm},
    {"clock.arrow.circlepath", clockArrowCirclepath},
    {"calendar", calendar},
    {"moon.zzz", moonZzz},
    {"sun.max.fill", sun},
}};

}  // namespace

std::span<const SymbolLookup::Entry> entries()
{
    return kEntries;
}

}  // namespace qm::ClockSymbols
