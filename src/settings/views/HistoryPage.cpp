#include "settings/views/HistoryPage.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "settings/CaptureHistoryModel.h"
#include "settings/views/LazyRowList.h"
#include "settings/views/SettingsEmptyState.h"
#include "settings/views/SettingsSearchBox.h"
#include "settings/views/SettingsStyle.h"
#include "settings/views/StatCardsRow.h"
#include "shell/views/SymbolIcon.h"
#include "shell/views/ViewFonts.h"

namespace qm {

HistoryPage::HistoryPage(CaptureHistoryModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    using namespace SettingsStyle;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    stats_ = new StatCardsRow;
    layout->addWidget(stats_);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    auto* searchBox = new SettingsSearchBox("Search captures\u2026");
    search_ = searchBox->field();
    auto* clearButton = new QPushButton("Clear History");
    bar->addWidget(searchBox, 1);
    bar->addStretch();
    bar->addWidget(clearButton);
    layout->addLayout(bar);
    empty_ = new SettingsEmptyState("tray");
    layout->addWidget(empty_);
    rows_ = new LazyRowList(6);
    layout->addWidget(rows_);
    // Until the window has fitted itself to fewer rows, the page is taller
    // than its content: the room goes below the list, which stays in place.
    layout->addStretch();

    connect(search_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setSearchQuery(text.toStdString()); });
    connect(clearButton, &QPushButton::clicked, this, [this] { pressClear(); });
    model_.onChange = [this] { render(); };
    render();
}

void HistoryPage::copyRow(int index)
{
    model_.copyEntry(model_.entries().at(static_cast<std::size_t>(index)));
}

void HistoryPage::pressClear()
{
    model_.clearHistory([this](std::function<void(bool)> answer) {
        // No event loop of its own: a page change while the alert is up takes
        // it away with the page, and its answer is never given.
        auto* alert = new QMessageBox(QMessageBox::Warning, CaptureHistoryModel::clearAlertMessage,
                                      CaptureHistoryModel::clearAlertMessage, QMessageBox::NoButton, this);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setInformativeText(CaptureHistoryModel::clearAlertInformativeText);
        QAbstractButton* clear = alert->addButton("Clear History", QMessageBox::DestructiveRole);
        alert->addButton("Cancel", QMessageBox::RejectRole);
        connect(alert, &QMessageBox::buttonClicked, alert,
                [clear, answer = std::move(answer)](QAbstractButton* button) { answer(button == clear); });
        alert->open();
    });
}

namespace {

// The parts of a row around its text: 10 pt padding, the 88 pt badge, 10 pt
// gaps either side of the text, and the copy button.
constexpr int kRowPadding = 10;
constexpr int kBadgeWidth = 88;
constexpr int kGap = 10;
constexpr int kCopyButtonSize = 22;
constexpr int kMaxCaptureLines = 3;

int textWidth(int rowWidth)
{
    return std::max(40, rowWidth - 2 * kRowPadding - kBadgeWidth - 2 * kGap - kCopyButtonSize);
}

int metaHeight()
{
    return QFontMetrics(ViewFonts::system(10)).height();
}

}  // namespace

void HistoryPage::render()
{
    using namespace SettingsStyle;
    stats_->setCards(model_.statCards());
    const auto& entries = model_.entries();
    empty_->setText(QString::fromStdString(model_.emptyStateText()));
    rows_->setRows(
        static_cast<int>(entries.size()),
        [this](int index) {
            const auto& entry = model_.entries().at(static_cast<std::size_t>(index));
            return std::to_string(entry.id) + (model_.copiedEntryId() == entry.id ? " copied" : "");
        },
        [this](int index, int width) {
            const auto& entry = model_.entries().at(static_cast<std::size_t>(index));
            // A search keystroke lists mostly rows measured before.
            return heights_.height(entry.id, width, [&](int at) {
                const int text =
                    wrapText(entry.text, ViewFonts::system(12), textWidth(at), kMaxCaptureLines).height;
                return 2 * kRowPadding + std::max(text + 2 + metaHeight(), kCopyButtonSize);
            });
        },
        [this](int index, int width) { return buildRow(index, width); });
    // Shown after the rows were replaced: a change of what is shown lays out
    // the rows the list has.
    empty_->setVisible(entries.empty());
    rows_->setVisible(!entries.empty());
}

QWidget* HistoryPage::buildRow(int index, int width)
{
    using namespace SettingsStyle;
    const auto& entry = model_.entries().at(static_cast<std::size_t>(index));
    auto* row = new QWidget;
    row->setAutoFillBackground(true);
    QPalette palette = row->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 10));
    row->setPalette(palette);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(kRowPadding, kRowPadding, kRowPadding, kRowPadding);
    line->setSpacing(kGap);
    auto* badge = plainLabel("//" + entry.target, ViewFonts::mono(11, ViewFonts::Weight::bold),
                             entry.success ? brandGold() : QColor(220, 40, 40));
    badge->setFixedWidth(kBadgeWidth);
    badge->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    line->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const WrappedText cut = wrapText(entry.text, ViewFonts::system(12), textWidth(width), kMaxCaptureLines);
    auto* text = plainLabel(cut.text.toStdString(), ViewFonts::system(12), QColor(0x1d, 0x1d, 0x1f), true);
    text->setObjectName("entryText");
    text->setFixedSize(textWidth(width), cut.height);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(text);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    // Formatting a date is slow, and the same rows come back search after search.
    auto time = times_.find(entry.id);
    if (time == times_.end()) {
        time = times_.emplace(entry.id, CaptureHistoryModel::formatTime(entry.createdAt)).first;
    }
    meta->addWidget(plainLabel(time->second, ViewFonts::system(10), textMuted()));
    if (!entry.success) {
        meta->addWidget(plainLabel("failed \u2014 saved to recovery log",
                                   ViewFonts::system(10, ViewFonts::Weight::semibold),
                                   QColor(220, 40, 40, 217)));
    }
    meta->addStretch();
    texts->addLayout(meta);
    texts->addStretch();
    line->addLayout(texts, 1);
    auto* copy = new QToolButton;
    copy->setToolTip("Copy capture text");
    copy->setAutoRaise(true);
    copy->setFixedSize(kCopyButtonSize, kCopyButtonSize);
    const bool copied = model_.copiedEntryId() == entry.id;
    copy->setIcon(QIcon(SymbolIcon::pixmap(copied ? "checkmark" : "doc.on.doc", textMuted(), 11)));
    // The row may be kept for the same capture at another place in the list.
    connect(copy, &QToolButton::clicked, this, [this, id = entry.id] {
        const auto& entries = model_.entries();
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [id](const CaptureHistoryEntry& shown) { return shown.id == id; });
        if (found != entries.end()) {
            model_.copyEntry(*found);
        }
    });
    line->addWidget(copy, 0, Qt::AlignTop);
    return row;
}

}  // namespace qm
