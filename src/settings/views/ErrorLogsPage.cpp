/*
 * Builds the Error Logs page on an ErrorLogsModel and redraws it each time the model's onChange
 * fires. render copies the model's filtered entries into shown_ and gives the LazyRowList a row
 * count, a key per row, a height per row and a card builder, so cards are built only as they come
 * into view. Heights come from heights_, keyed by entry id. Search and button signals call into
 * the model, whose change notice comes back through render. Copy buttons find their entry by id in
 * shown_ when clicked, not by an index fixed at build time.
 */
#include "settings/views/ErrorLogsPage.h"

#include <algorithm>
#include <functional>
#include <string>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "settings/ErrorLogsModel.h"
#include "settings/views/LazyRowList.h"
#include "settings/views/SettingsEmptyState.h"
#include "settings/views/SettingsSearchBox.h"
#include "settings/views/SettingsSectionCard.h"
#include "settings/views/SettingsStyle.h"
#include "settings/views/StatCardsRow.h"
#include "shell/views/SymbolIcon.h"
#include "shell/views/ViewFonts.h"

namespace qm {

ErrorLogsPage::ErrorLogsPage(ErrorLogsModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    using namespace SettingsStyle;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    // The banner card is given an empty icon name.
    auto* banner = new SettingsSectionCard("Local recovery log", "");
    banner->content()->setSpacing(6);
    banner->content()->addWidget(plainLabel(
        "When a // capture fails, Quillmarker keeps the text and error details in a private local file "
        "(owner-only permissions). Nothing is uploaded.",
        ViewFonts::system(11), textMuted(), true));
    // Made selectable so the path can be copied into a terminal or file manager.
    auto* path = plainLabel(model_.logFilePath(), ViewFonts::mono(10), textMuted(), true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    banner->content()->addWidget(path);
    layout->addWidget(banner);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    // Only the inner line edit is kept, because the search signal comes from it.
    auto* searchBox = new SettingsSearchBox("Search errors, targets, or text\u2026");
    search_ = searchBox->field();
    auto* refresh = new QPushButton("Refresh");
    auto* reveal = new QPushButton("Reveal in File Manager");
    auto* clearLog = new QPushButton("Clear Log");
    // The one button here that destroys something reads red.
    QPalette warning = clearLog->palette();
    warning.setColor(QPalette::ButtonText, QColor(255, 59, 48, 217));
    clearLog->setPalette(warning);
    // A stretch factor of 1 gives the search box all the spare width, and the buttons keep their
    // natural size.
    bar->addWidget(searchBox, 1);
    bar->addWidget(refresh);
    bar->addWidget(reveal);
    bar->addWidget(clearLog);
    layout->addLayout(bar);

    // Starts empty. render hides it whenever the model has no status message.
    status_ = plainLabel("", ViewFonts::system(11), textMuted(), true);
    layout->addWidget(status_);
    stats_ = new StatCardsRow;
    layout->addWidget(stats_);
    empty_ = new SettingsEmptyState("checkmark.shield");
    layout->addWidget(empty_);
    rows_ = new LazyRowList(8);
    layout->addWidget(rows_);
    // Until the window has fitted itself to fewer rows, the page is taller
    // than its content: the room goes below the list, which stays in place.
    layout->addStretch();

    // textEdited fires only on user edits, not on setText, so setting the field from code never
    // re-runs the search.
    connect(search_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setSearchQuery(text.toStdString()); });
    connect(refresh, &QPushButton::clicked, this, [this] { model_.reload(); });
    connect(reveal, &QPushButton::clicked, this, [this] { model_.revealInFileViewer(); });
    connect(clearLog, &QPushButton::clicked, this, [this] { model_.clearLog(); });
    // Replaces any earlier onChange, so each model drives only one page at a time.
    model_.onChange = [this] { render(); };
    // Fills the page before it is first shown.
    render();
}

void ErrorLogsPage::copyRow(int index)
{
    // Copied: the mark redraws the page, which fills the list anew.
    const FallbackCaptureLoggerEntry entry = shown_.at(static_cast<std::size_t>(index));
    model_.copyEntry(entry);
}

QStringList ErrorLogsPage::shownTexts() const
{
    QStringList texts;
    // Only text labels carry this name. A card whose entry has no text has none, so the list can
    // be shorter than the number of cards.
    for (auto* label : findChildren<QLabel*>("entryText")) {
        if (!label->isHidden()) {
            // These are the texts as wrapped and cut to four lines, not the full captured text.
            texts << label->text();
        }
    }
    return texts;
}

namespace {

// A card: 12 pt padding, a header line with the copy button, 8 pt between
// its lines; the captured text shows at most four lines.
constexpr int kPadding = 12;
constexpr int kLineGap = 8;
constexpr int kCopySize = 22;
constexpr int kMaxTextLines = 4;

QFont errorFont()
{
    return ViewFonts::system(12, ViewFonts::Weight::semibold);
}
QFont textFont()
{
    return ViewFonts::system(11.5);
}
int headerHeight()
{
    // The header is as tall as the taller of the copy button and the bold target line. For
    // example, a 15 px line gives a header of 22.
    return std::max(kCopySize, QFontMetrics(ViewFonts::mono(11, ViewFonts::Weight::bold)).height());
}

}  // namespace

void ErrorLogsPage::render()
{
    using namespace SettingsStyle;
    // The status line and the stats are set before the list, so they reflect the same model state
    // as the rows.
    status_->setText(QString::fromStdString(model_.statusMessage()));
    status_->setVisible(!model_.statusMessage().empty());
    stats_->setCards(model_.statCards());
    // A copy taken now, so the row callbacks keep working on this set even if the model changes
    // before the next render.
    shown_ = model_.filteredEntries();
    empty_->setText(QString::fromStdString(model_.emptyStateText()));
    rows_->setRows(
        static_cast<int>(shown_.size()),
        [this](int index) {
            // The key also holds a hash of the raw line and the copied mark. A card is rebuilt
            // when its entry's content changes or when it becomes or stops being the copied one.
            const auto& entry = shown_.at(static_cast<std::size_t>(index));
            // An id is unique within one reading of the log only.
            return entry.id + " " + std::to_string(std::hash<std::string>{}(entry.rawLine)) +
                   (model_.copiedEntryId() == entry.id ? " copied" : "");
        },
        [this](int index, int width) {
            const auto& entry = shown_.at(static_cast<std::size_t>(index));
            // A search keystroke lists mostly cards measured before.
            return heights_.height(entry.id, width, [&](int at) {
                // The height must follow buildRow's layout exactly. At width 400 the inner width
                // is 376, and the height is 24 + header + 8 + the error's height, plus 8 + up to
                // four lines of text when the entry has text.
                const int inner = at - 2 * kPadding;
                int height = 2 * kPadding + headerHeight() + kLineGap +
                             wrapText(entry.errorDescription, errorFont(), inner).height;
                if (!entry.text.empty()) {
                    height += kLineGap + wrapText(entry.text, textFont(), inner, kMaxTextLines).height;
                }
                return height;
            });
        },
        [this](int index, int width) { return buildRow(index, width); });
    // Shown after the rows were replaced: a change of what is shown lays out
    // the rows the list has.
    empty_->setVisible(shown_.empty());
    rows_->setVisible(!shown_.empty());
}

QWidget* ErrorLogsPage::buildRow(int index, int width)
{
    using namespace SettingsStyle;
    const auto& entry = shown_.at(static_cast<std::size_t>(index));
    // The same inner width as the height calculation, so the labels wrap to the lines that were
    // measured.
    const int inner = width - 2 * kPadding;
    auto* card = new SettingsSectionCard("", "");
    // These margins are the 2 * kPadding counted in the measured height.
    card->layout()->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    card->content()->setSpacing(kLineGap);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(
        plainLabel("//" + entry.target, ViewFonts::mono(11, ViewFonts::Weight::bold), QColor(220, 40, 40)));
    header->addWidget(
        plainLabel(ErrorLogsModel::formatTime(entry.timestamp), ViewFonts::system(10), textMuted()));
    header->addStretch();
    auto* copy = new QToolButton;
    copy->setToolTip("Copy error details");
    copy->setAutoRaise(true);
    copy->setFixedSize(kCopySize, kCopySize);
    // Only the entry whose id matches the model's copied id shows the checkmark.
    copy->setIcon(QIcon(SymbolIcon::pixmap(model_.copiedEntryId() == entry.id ? "checkmark" : "doc.on.doc",
                                           textMuted(), 11)));
    // The card may be kept for the same entry at another place in the list.
    connect(copy, &QToolButton::clicked, this, [this, id = entry.id] {
        const auto found =
            std::find_if(shown_.begin(), shown_.end(),
                         [&id](const FallbackCaptureLoggerEntry& shown) { return shown.id == id; });
        // If the entry has been filtered out since the card was built, the click does nothing.
        if (found != shown_.end()) {
            copyRow(static_cast<int>(found - shown_.begin()));
        }
    });
    header->addWidget(copy);
    card->content()->addLayout(header);
    const WrappedText error = wrapText(entry.errorDescription, errorFont(), inner);
    auto* errorLabel = plainLabel(entry.errorDescription, errorFont(), QColor(0x1d, 0x1d, 0x1f), true);
    errorLabel->setObjectName("entryError");
    // The fixed size equals the measured wrap, so the card matches the height the list reserved
    // for it.
    errorLabel->setFixedSize(inner, error.height);
    errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->content()->addWidget(errorLabel);
    if (!entry.text.empty()) {
        const WrappedText text = wrapText(entry.text, textFont(), inner, kMaxTextLines);
        // Shows the wrapped text cut to at most four lines, not the full entry text.
        auto* textLabel = plainLabel(text.text.toStdString(), textFont(), textMuted(), true);
        textLabel->setObjectName("entryText");
        textLabel->setFixedSize(inner, text.height);
        textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        card->content()->addWidget(textLabel);
    }
    // Keeps the labels at the top if the card is given more height than its content needs.
    card->content()->addStretch();
    return card;
}

}  // namespace qm
