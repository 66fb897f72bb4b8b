/*
 * Tests SymbolLookup, a table of named painters with an optional fallback lookup, and its
 * rendering of a name into a pixmap at a given colour, size and device pixel ratio. Two small
 * painters fill a 20-by-20 square and a 20-by-4 bar inside a 24-unit area, which lets pixel checks
 * tell them apart.
 */
#include "platform/qt/display/SymbolLookup.h"

#include <array>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "support/QtTestApplication.h"

namespace qm {
namespace {

void square(QPainter& p, const QColor& c)
{
    p.fillRect(QRectF(2, 2, 20, 20), c);
}

void bar(QPainter& p, const QColor& c)
{
    p.fillRect(QRectF(2, 10, 20, 4), c);
}

constexpr std::array<SymbolLookup::Entry, 2> kBase{{{"square", square}, {"bar", bar}}};
// Maps bar to the square painter, so finding bar through front shows that the own table wins over
// the fallback.
constexpr std::array<SymbolLookup::Entry, 1> kFront{{{"bar", square}}};

TEST(SymbolLookup, AsksItsOwnTableFirstThenTheFallbackAndNamesNobodyDrawsAreUnknown)
{
    const SymbolLookup base(kBase);
    const SymbolLookup front(kFront, &base);
    EXPECT_EQ(front.find("bar"), &square);
    EXPECT_EQ(front.find("square"), &square);
    EXPECT_EQ(base.find("bar"), &bar);
    // A name in neither table gives null, and isKnown reports it false; the empty name is unknown
    // too.
    EXPECT_EQ(front.find("circle"), nullptr);
    EXPECT_FALSE(front.isKnown("circle"));
    EXPECT_FALSE(front.isKnown(""));
}

TEST(SymbolLookup, RendersAtTheDevicePixelRatioAndDrawsAnUnknownNameAsADot)
{
    test::qtApplication();
    const SymbolLookup lookup(kBase);
    // A size of 12 at ratio 2.0 gives 24 device pixels, and the pixel at 12,12 lies inside the
    // filled square.
    const QPixmap sharp = lookup.pixmap("square", Qt::red, 12, 2.0);
    EXPECT_EQ(sharp.width(), 24);
    EXPECT_DOUBLE_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_EQ(sharp.toImage().pixelColor(12, 12), QColor(Qt::red));

    // An unknown name is drawn as a dot. It is filled at the centre and transparent at the corner
    // and near the top edge, where the square painter would have filled.
    const QImage dot = lookup.pixmap("circle", Qt::red, 24).toImage();
    EXPECT_EQ(dot.pixelColor(12, 12), QColor(Qt::red));
    EXPECT_EQ(qAlpha(dot.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(dot.pixel(12, 3)), 0);
}

}  // namespace
}  // namespace qm
