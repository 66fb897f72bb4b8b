#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include <QWidget>

#include "settings/views/RowHeightCache.h"

class QLabel;
class QLineEdit;

namespace qm {

class CaptureHistoryModel;
class LazyRowList;
class SettingsEmptyState;
class StatCardsRow;

// The History page: statistics, search, Clear History and the capture rows.
class HistoryPage : public QWidget {
public:
    explicit HistoryPage(CaptureHistoryModel& model, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    // The rows, built as they come into view.
    LazyRowList* rows() const { return rows_; }
    // Presses the copy button of the row at `index`.
    void copyRow(int index);
    // Opens the Clear History alert, window-modal; its answer comes later.
    void pressClear();

private:
    void render();
    QWidget* buildRow(int index, int width);

    CaptureHistoryModel& model_;
    StatCardsRow* stats_;
    QLineEdit* search_;
    SettingsEmptyState* empty_;
    LazyRowList* rows_;
    RowHeightCache<std::int64_t> heights_;
    // Each capture's time as its row shows it.
    std::unordered_map<std::int64_t, std::string> times_;
};

}  // namespace qm
