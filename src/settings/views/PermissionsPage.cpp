/*
 * Shows one card per permission in kRows, each with a status symbol, a title, a detail line and a
 * button that runs that permission's check on the model. The constructor builds the widgets once
 * and keeps them in rows_ in kRows order. render, run at start and on every model change, reads
 * each permission through its member pointer and sets the symbol, the text and the button label.
 * highlight marks the card whose id matches the focused field, and row finds a card by id for
 * callers.
 */
#include "settings/views/PermissionsPage.h"

#include <functional>

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/PermissionsModel.h"
#include "settings/views/SettingsSectionCard.h"
#include "settings/views/SettingsStyle.h"
#include "shell/views/ViewFonts.h"

namespace qm {
namespace {

// One permission: its id for highlighting and lookup, how the model reports it granted, and the
// texts and action shown for it.
struct Row {
    const char* id;
    bool (PermissionsModel::*granted)() const;
    const char* title;
    const char* grantedText;
    const char* missingText;
    // A plain function, not a member pointer: GCC's UBSan misreads a member
    // pointer called from a Qt slot as a stack underflow under ASan.
    void (*action)(PermissionsModel&);
};

// The first row has an empty id, so it is never highlighted or found by row.
const Row kRows[] = {
    {"", &PermissionsModel::isAccessibilityGranted, "Desktop Accessibility Access",
     "Granted. Keyboard intercept tap is active.", "Required to detect your custom quill-marker hotkeys.",
     [](PermissionsModel& model) { model.checkAccessibility(); }},
    {"reminders", &PermissionsModel::isRemindersGranted, "Reminders Access",
     "Granted. Local reminders integration is active.",
     "Required to capture and post tasks natively to your local lists.",
     [](PermissionsModel& model) { model.checkReminders(); }},
    {"notifications", &PermissionsModel::isNotificationsGranted, "Desktop Notifications Access",
     "Granted. //timer and //alarm can alert you when they fire.",
     "Required for //timer and //alarm. Start the desktop’s notification service.",
     [](PermissionsModel& model) { model.checkNotifications(); }},
    {"calendar", &PermissionsModel::isCalendarGranted, "Calendar Access",
     "Granted. //calendar can create timed events.", "Required to create calendar events via //calendar.",
     [](PermissionsModel& model) { model.checkCalendar(); }},
};

constexpr int kStatusSize = 24;

}  // namespace

PermissionsPage::PermissionsPage(PermissionsModel& model, std::string focusedField, QWidget* parent)
    : QWidget(parent), model_(model), focusedField_(std::move(focusedField))
{
    using namespace SettingsStyle;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsSectionCard("System Permissions Status", "lock.shield");
    auto* rows = new QVBoxLayout;
    rows->setSpacing(16);
    for (const auto& row : kRows) {
        // The status symbol starts blank and render fills it in; detail is set just below.
        RowView view{row.id, new SettingsSectionCard("", ""), symbol("", QColor(), kStatusSize), nullptr,
                     new QPushButton};
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        line->addWidget(view.status);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(plainLabel(row.title, ViewFonts::system(12.5, ViewFonts::Weight::bold)));
        view.detail = plainLabel("", ViewFonts::system(11), textMuted(), true);
        texts->addWidget(view.detail);
        line->addLayout(texts, 1);
        // The action is copied out of kRows into the slot, so a click calls the plain function
        // with the page's model.
        connect(view.button, &QPushButton::clicked, this, [this, action = row.action] { action(model_); });
        line->addWidget(view.button);
        view.card->content()->addLayout(line);
        rows->addWidget(view.card);
        rows_.push_back(view);
    }
    card->content()->addLayout(rows);
    layout->addWidget(card);
    // The page takes the model's single onChange slot, replacing whatever callback it held.
    model_.onChange = [this] { render(); };
    render();
}

PermissionsPage::~PermissionsPage()
{
    // Cleared so the model does not call render on a destroyed page.
    model_.onChange = nullptr;
}

// Focus moves to rowId and every card is rendered again, so the previous highlight goes off; an
// unknown id highlights nothing.
void PermissionsPage::highlight(const std::string& rowId)
{
    focusedField_ = rowId;
    render();
}

QWidget* PermissionsPage::row(const std::string& rowId) const
{
    // Empty ids are not looked up, so the row whose id is empty is never returned.
    if (rowId.empty()) {
        return nullptr;
    }
    for (const auto& view : rows_) {
        if (view.id == rowId) {
            return view.card;
        }
    }
    return nullptr;
}

void PermissionsPage::render()
{
    using namespace SettingsStyle;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // rows_[i] was built from kRows[i], so one index reaches both the fixed texts and the
        // widgets.
        const Row& row = kRows[i];
        const RowView& view = rows_[i];
        // Calls the member pointer on the model, for example isCalendarGranted for the calendar
        // row.
        const bool granted = (model_.*row.granted)();
        view.card->setHighlighted(!view.id.empty() && focusedField_ == view.id);
        setSymbol(view.status, granted ? "checkmark.circle.fill" : "exclamationmark.circle.fill",
                  granted ? QColor(40, 170, 70) : brandGold(), kStatusSize);
        view.detail->setText(granted ? row.grantedText : row.missingText);
        // A granted permission offers Verify and a missing one Grant; both run the same check
        // action.
        view.button->setText(granted ? "Verify" : "Grant");
    }
}

}  // namespace qm
