/*
 * Builds one permission card: a tinted icon tile, the title and detail, optional help text, and a
 * bottom row holding a status dot, a status label and a grant button. setGranted switches every
 * part between the tinted not-yet-granted look and the green granted look, including the card's
 * border through setColours.
 */
#include "onboarding/views/PermissionCardView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "onboarding/views/OnboardingButton.h"
#include "onboarding/views/OnboardingStyle.h"
#include "shell/views/SymbolIcon.h"

namespace qm {

namespace {

using Style = OnboardingStyle;

// The symbol in white on a 32-point tile of the tint.
class IconTile final : public QWidget {
public:
    // Keeps the symbol name and tint for painting; the tile is a fixed 32 by 32.
    IconTile(std::string symbol, QColor tint, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), tint_(tint)
    {
        setFixedSize(32, 32);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The tint at 28% fills a rounded square; the 18-pixel symbol is centred with a 7-pixel
        // offset ((32 - 18) / 2).
        painter.setBrush(Style::withOpacity(tint_, 0.28));
        painter.drawRoundedRect(rect(), 8, 8);
        const int side = 18;
        painter.drawPixmap((width() - side) / 2, (height() - side) / 2,
                           SymbolIcon::pixmap(symbol_, Qt::white, side, devicePixelRatioF()));
    }

private:
    std::string symbol_;
    QColor tint_;
};

}  // namespace

// An 8 by 8 circle filled with whatever colour setColour last gave it.
class PermissionCardView::StatusDot final : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
    void setColour(QColor colour)
    {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(rect());
    }

private:
    QColor colour_;
};

// The first two colours passed to the base card are the same pair that setGranted later swaps
// through setColours.
PermissionCardView::PermissionCardView(const OnboardingCatalog::PermissionCard& card, QColor tint,
                                       QWidget* parent)
    : OnboardingCard(Style::white(0.04), Style::withOpacity(tint, 0.15), 10, parent), card_(card), tint_(tint)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new IconTile(card.icon, tint, this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(Style::label(card.title, Style::font(13, true), Style::white(), this));
    auto* detail = Style::label(card.detail, Style::font(10.5), Style::textMuted(), this);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    // The help line is added only when the catalog entry has help text; its object name lets it be
    // found by name.
    if (!card.help.empty()) {
        auto* help = Style::label(card.help, Style::font(9.5), Style::textMuted(), this);
        help->setObjectName(QStringLiteral("permissionHelp"));
        help->setWordWrap(true);
        texts->addWidget(help);
    }
    top->addLayout(texts, 1);
    layout->addLayout(top);

    auto* bottom = new QHBoxLayout;
    dot_ = new StatusDot(this);
    bottom->addWidget(dot_, 0, Qt::AlignVCenter);
    // The status text starts empty; setGranted fills it in.
    status_ = Style::label("", Style::font(11, true), tint, this);
    bottom->addWidget(status_);
    bottom->addStretch(1);
    grant_ = new OnboardingButton(card.grantLabel, Style::font(11, true), this);
    grant_->setPadding(12, 5);
    bottom->addWidget(grant_);
    layout->addLayout(bottom);

    setGranted(false);
}

void PermissionCardView::setGranted(bool granted)
{
    // A repeated value returns early, so repeated render calls do not restyle the card.
    if (granted == granted_) {
        return;
    }
    granted_ = granted;
    const QColor green = Style::green();
    dot_->setColour(granted ? green : Style::withOpacity(tint_, 0.8));
    status_->setText(granted ? QStringLiteral("Granted") : QStringLiteral("Not yet granted"));
    Style::setColour(*status_, granted ? green : Style::withOpacity(tint_, 0.95));
    // Once granted, the button reads "Verified" on a faint white fill with half-white text; until
    // then it shows the catalog's grant label on the tint with black text.
    grant_->setTitle(granted ? "Verified" : card_.grantLabel);
    grant_->setLook({.fill = granted ? Style::white(0.1) : Style::withOpacity(tint_, 0.95),
                     .textColour = granted ? Style::white(0.5) : QColor(Qt::black),
                     .radius = 6});
    // The disabled state also marks the card as done: focusNextAction skips any card whose grant
    // button is disabled.
    grant_->setEnabled(!granted);
    setColours(Style::white(0.04),
               granted ? Style::withOpacity(green, 0.25) : Style::withOpacity(tint_, 0.15));
}

}  // namespace qm
