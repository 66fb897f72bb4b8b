/*
 * Resolves a symbol name to a drawing function by searching this lookup's table and then its
 * fallback chain. It also renders a drawing into a square pixmap scaled from the 24 × 24 design
 * box. pixmap joins the two and puts a centred dot in place of unknown names.
 */
#include "platform/qt/display/SymbolLookup.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

namespace qm {

namespace {

void dot(QPainter& p, const QColor& c)
{
    QPainterPath disc;
    // A disc of radius 7 centred in the 24 × 24 box.
    disc.addEllipse(QPointF(12, 12), 7, 7);
    p.fillPath(disc, c);
}

}  // namespace

SymbolLookup::Drawing SymbolLookup::find(std::string_view name) const
{
    // The first match wins, so a name in this table hides the same name in any fallback.
    for (const SymbolLookup* lookup = this; lookup != nullptr; lookup = lookup->fallback_) {
        const auto entry = std::find_if(lookup->entries_.begin(), lookup->entries_.end(),
                                        [name](const Entry& candidate) { return candidate.name == name; });
        if (entry != lookup->entries_.end()) {
            return entry->drawing;
        }
    }
    return nullptr;
}

QPixmap SymbolLookup::pixmap(std::string_view name, const QColor& color, int size,
                             qreal devicePixelRatio) const
{
    const Drawing drawing = find(name);
    return render(drawing ? drawing : dot, color, size, devicePixelRatio);
}

QPixmap SymbolLookup::render(Drawing drawing, const QColor& color, int size, qreal devicePixelRatio)
{
    // For example, size 16 at ratio 1.5 gives a 24-pixel side. The minimum of 1 keeps a zero size
    // from making an empty pixmap.
    const int side = std::max(1, static_cast<int>(std::lround(size * devicePixelRatio)));
    QPixmap image(side, side);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side / 24.0, side / 24.0);
        drawing(painter, color);
    }
    // With the ratio set, a 24-pixel image lays out as 16 device-independent pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

}  // namespace qm
