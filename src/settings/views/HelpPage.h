#pragma once

#include <QWidget>

namespace qm {

// The Help page: the fixed reference of the ten // commands, and the keys
// of the suggestions and the AI prompt.
class HelpPage : public QWidget {
public:
    explicit HelpPage(QWidget* parent = nullptr);
};

}  // namespace qm
