/*
 * Keeps the History page's recent captures and statistics, both read from a CaptureHistoryStore.
 * The constructor registers an observer so that each store change notice runs reload, which
 * refreshes the entries and the statistics. A search change refreshes only the entries. Copying
 * writes to the pasteboard: a failure posts a HUD message, and a success marks the entry's id in
 * copied_, which is built on the main loop with changed() as its callback. Every state change ends
 * in changed(), which calls onChange if one is set.
 */
#include "settings/CaptureHistoryModel.h"

#include "base/Calendar.h"
#include "platform/runtime/Clock.h"
#include "records/CaptureHistoryStore.h"
#include "records/RecordsNotifications.h"
#include "settings/HUDMessage.h"
#include "settings/PasteboardWrite.h"

namespace qm {

CaptureHistoryModel::CaptureHistoryModel(CaptureHistoryStore& store, Pasteboard& pasteboard,
                                         NotificationCenter& notificationCenter, MainLoop& mainLoop,
                                         const Clock& clock)
    : store_(store), pasteboard_(pasteboard), notificationCenter_(notificationCenter), clock_(clock),
      copied_(mainLoop, [this] { changed(); })
{
    // The observer captures this, so the destructor must remove it before the model goes away.
    observer_ = notificationCenter_.addObserver(RecordsNotifications::captureHistoryChanged, nullptr,
                                                [this](const Notification&) { reload(); });
}

CaptureHistoryModel::~CaptureHistoryModel()
{
    notificationCenter_.removeObserver(observer_);
}

void CaptureHistoryModel::setSearchQuery(const std::string& query)
{
    searchQuery_ = query;
    // The statistics count every capture, whatever the search shows.
    entries_ = store_.recentEntries(searchQuery_, kLimit);
    changed();
}

std::string CaptureHistoryModel::emptyStateText() const
{
    // Telling the two cases apart keeps "no matches" from reading as "no captures at all".
    if (searchQuery_.empty()) {
        return "No captures yet. Type // anywhere to make your first one.";
    }
    return "No captures match \"" + searchQuery_ + "\".";
}

std::string CaptureHistoryModel::formatTime(double time)
{
    return Calendar::current().format(time, Calendar::Style::Medium, Calendar::Style::Short);
}

void CaptureHistoryModel::copyEntry(const CaptureHistoryEntry& entry)
{
    // On failure copied_ is left alone, so no entry shows as copied.
    if (!replacePasteboardText(pasteboard_, entry.text)) {
        postHUDMessage(notificationCenter_, "Could not copy this capture. Try again.",
                       "exclamationmark.triangle");
        return;
    }
    copied_.mark(entry.id);
}

void CaptureHistoryModel::clearHistory(const Confirm& confirm)
{
    // The store's change notice reloads the page.
    confirm(alive_.guard([this](bool confirmed) {
        // A declined confirmation changes nothing and redraws nothing.
        if (confirmed) {
            store_.clearAll();
        }
    }));
}

void CaptureHistoryModel::reload()
{
    entries_ = store_.recentEntries(searchQuery_, kLimit);
    // The statistics are taken relative to the clock's current time, so they can differ between
    // two reloads of the same store.
    stats_ = store_.stats(clock_.now());
    changed();
}

void CaptureHistoryModel::changed()
{
    // onChange is optional, so changes made before a view attaches are simply not reported.
    if (onChange) {
        onChange();
    }
}

}  // namespace qm
