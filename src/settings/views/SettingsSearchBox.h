#pragma once

#include <QFrame>

class QLineEdit;

namespace qm {

// The search field of the History and Error Logs pages: a magnifying glass
// and a plain field in one rounded box.
class SettingsSearchBox : public QFrame {
public:
    explicit SettingsSearchBox(const QString& placeholder, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }

private:
    QLineEdit* field_;
};

}  // namespace qm
