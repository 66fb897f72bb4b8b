/*
 * Lists the model's pending timers and alarms in a card, each with its kind, fire time, subtitle,
 * a live countdown and a Cancel button, above a Refresh button and a pending count. render runs at
 * start and on every model change. It rebuilds the rows only when the pending list differs from
 * shown_, the copy it last built, and otherwise only refreshes the count and the countdowns.
 * countdowns_ holds one label per shown capture, in the same order as shown_.
 */
#include "settings/views/ScheduledPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/ScheduledCapturesModel.h"
#include "settings/views/SettingsSectionCard.h"
#include "settings/views/SettingsStyle.h"
#include "shell/views/ViewFonts.h"

namespace qm {

ScheduledPage::ScheduledPage(ScheduledCapturesModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    using namespace SettingsStyle;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsSectionCard("Scheduled Timers & Alarms", "timer");
    card->content()->addWidget(
        plainLabel("Quillmarker timers and alarms are desktop notifications \u2014 they do not appear in "
                   "any clock application. While "
                   "one is active, the remaining time shows on the Quillmarker status icon.",
                   ViewFonts::system(11), textMuted(), true));
    card->content()->addWidget(
        plainLabel("Use this list to see what's still pending and cancel anything you no longer need.",
                   ViewFonts::system(11), textMuted(), true));
    rows_ = new QVBoxLayout;
    rows_->setSpacing(8);
    card->content()->addLayout(rows_);
    auto* footer = new QHBoxLayout;
    auto* refresh = new QPushButton("Refresh");
    count_ = plainLabel("", ViewFonts::mono(10), textMuted());
    footer->addWidget(refresh);
    footer->addStretch();
    footer->addWidget(count_);
    card->content()->addLayout(footer);
    layout->addWidget(card);
    // Refresh only asks the model to reload; the new list arrives through onChange.
    connect(refresh, &QPushButton::clicked, this, [this] { model_.refreshPendingCaptures(); });
    // The page takes the model's onChange, and the destructor clears it again.
    model_.onChange = [this] { render(); };
    render();
}

ScheduledPage::~ScheduledPage()
{
    model_.onChange = nullptr;
}

void ScheduledPage::render()
{
    count_->setText(QString::fromStdString(model_.pendingCountText()));
    // The empty layout check covers the first render, where an empty pending list would equal the
    // empty shown_ and nothing would be built.
    if (model_.pendingCaptures() != shown_ || rows_->count() == 0) {
        rebuildRows();
    }
    // Runs on every render, so countdowns change without a rebuild; with nothing scheduled
    // countdowns_ is empty and shown_ is not indexed.
    for (std::size_t i = 0; i < countdowns_.size(); ++i) {
        const std::string countdown = model_.countdownText(shown_[i]);
        countdowns_[i]->setText(QString::fromStdString(countdown));
        // An empty countdown hides its label, so the row keeps no room for it.
        countdowns_[i]->setVisible(!countdown.empty());
    }
}

void ScheduledPage::rebuildRows()
{
    using namespace SettingsStyle;
    // Old rows are hidden and deleted later, not at once, since the click being handled may come
    // from one of their Cancel buttons.
    clear(rows_);
    // shown_ is taken as the rows are built, so render compares against what is on screen.
    shown_ = model_.pendingCaptures();
    countdowns_.clear();
    if (shown_.empty()) {
        auto* empty = new QHBoxLayout;
        empty->setSpacing(8);
        empty->addWidget(symbol("moon.zzz", textMuted(), 12));
        empty->addWidget(plainLabel("Nothing scheduled. Try //timer 2m focus or //alarm 7:30am take meds.",
                                    ViewFonts::mono(11), textMuted(), true),
                         1);
        rows_->addLayout(empty);
        return;
    }
    for (const auto& capture : shown_) {
        auto* row = new SettingsSectionCard("", "");
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        const bool timer = capture.kind == PendingScheduledCapture::Kind::timer;
        line->addWidget(symbol(timer ? "timer" : "alarm", brandGold(), 14), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        head->addWidget(
            plainLabel(capture.kindLabel(), ViewFonts::mono(10, ViewFonts::Weight::bold), brandGold()));
        // A capture without a fire date shows only its kind in the header.
        if (capture.fireDate) {
            head->addWidget(plainLabel(ScheduledCapturesModel::fireTimeText(*capture.fireDate),
                                       ViewFonts::mono(10), textMuted()));
        }
        head->addStretch();
        texts->addLayout(head);
        texts->addWidget(plainLabel(capture.subtitle, ViewFonts::system(12, ViewFonts::Weight::medium)));
        countdowns_.push_back(plainLabel("", ViewFonts::mono(10), textMuted()));
        texts->addWidget(countdowns_.back());
        line->addLayout(texts, 1);
        auto* cancel = new QPushButton("Cancel");
        cancel->setFlat(true);
        cancel->setFont(ViewFonts::system(10, ViewFonts::Weight::bold));
        QPalette palette = cancel->palette();
        palette.setColor(QPalette::ButtonText, QColor::fromRgbF(1.0f, 0.23f, 0.19f, 0.85f));
        cancel->setPalette(palette);
        // The slot holds the capture's id rather than its position, so the button cancels its own
        // capture.
        connect(cancel, &QPushButton::clicked, this,
                [this, id = capture.id] { model_.cancelPendingCapture(id); });
        line->addWidget(cancel, 0, Qt::AlignTop);
        row->content()->addLayout(line);
        rows_->addWidget(row);
    }
}

}  // namespace qm
