/*
 * Lays out a row of equal-width stat cards, each with an icon, a large value and a muted label. It
 * rebuilds all of them only when the list handed to setCards differs from the last one shown.
 */
#include "settings/views/StatCardsRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "settings/views/SettingsSectionCard.h"
#include "settings/views/SettingsStyle.h"
#include "shell/views/ViewFonts.h"

namespace qm {

StatCardsRow::StatCardsRow(QWidget* parent) : QWidget(parent), layout_(new QHBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    // Five cards share the page's width, four-digit figures and a scroll bar
    // beside them included: the gaps stay narrow.
    layout_->setSpacing(8);
}

void StatCardsRow::setCards(const std::vector<StatCard>& cards)
{
    using namespace SettingsStyle;
    // Every search keystroke hands the same figures again.
    if (cards == shown_ && layout_->count() > 0) {
        // Skipped only when the layout already holds cards: an empty layout always rebuilds, so
        // the first call draws even if it equals the initial shown_.
        return;
    }
    shown_ = cards;
    clear(layout_);
    for (const auto& card : cards) {
        auto* panel = new SettingsSectionCard("", "");
        panel->setHighlighted(card.highlight);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        // Highlight wins over alert: a card with both gets the gold icon.
        const QColor iconColor = card.highlight ? brandGold()
                                 : card.alert   ? QColor(220, 40, 40, 190)
                                                : textMuted();
        row->addWidget(symbol(card.icon, iconColor, 15));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(plainLabel(card.value, ViewFonts::system(17, ViewFonts::Weight::bold)));
        texts->addWidget(plainLabel(card.label, ViewFonts::system(10), textMuted(), true));
        row->addLayout(texts);
        row->addStretch();
        panel->content()->addLayout(row);
        // Stretch 1 for every card splits the width evenly.
        layout_->addWidget(panel, 1);
    }
}

}  // namespace qm
