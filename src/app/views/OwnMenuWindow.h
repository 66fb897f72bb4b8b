#pragma once

#include <QWidget>

class QMenuBar;

namespace qm {

// The program's own small window on a desktop without a system tray: it
// holds the status menu in its menu bar and says what the program does while
// the person types in their own applications. GUI thread.
class OwnMenuWindow final : public QWidget {
public:
    static constexpr const char* kTitle = "Quillmarker";

    OwnMenuWindow();

    QMenuBar& menuBar() { return *menuBar_; }

private:
    QMenuBar* menuBar_;
};

}  // namespace qm
