#pragma once

#include <string_view>

#include <QWidget>

class QLabel;

namespace qm {

// What a list page shows in place of its rows: a faint symbol above one
// centred line of text.
class SettingsEmptyState : public QWidget {
public:
    SettingsEmptyState(std::string_view symbolName, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

private:
    QLabel* text_;
};

}  // namespace qm
