#pragma once

#include <functional>

#include <QWidget>

class QLabel;
class QMenuBar;

namespace qm {

// The program's own small window on a desktop without a system tray: it
// holds the status menu in its menu bar and says what the program does while
// the person types in their own applications. Its size is fixed, so that a
// tiling window manager floats it. GUI thread.
class OwnMenuWindow final : public QWidget {
public:
    static constexpr const char* kTitle = "Quillmarker";

    // `captureRuns` says whether the keyboard listener runs (none: it does);
    // while it does not, the window does not tell the person to type a trigger.
    explicit OwnMenuWindow(std::function<bool()> captureRuns = {});

    QMenuBar& menuBar() { return *menuBar_; }

    // Asks `captureRuns` again: call it after the listener was started or
    // stopped. Nothing else changes the answer, so the window never polls.
    void refresh();

private:
    QMenuBar* menuBar_;
    QLabel* text_;
    std::function<bool()> captureRuns_;
};

}  // namespace qm
