#include "app/views/OwnMenuWindow.h"

#include <utility>

#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

namespace qm {

namespace {

// Two fixed lines each: a wrapped label gives the window no height for its
// last line, and the window manager opens it cut short.
const char* const kCapturing = "Quillmarker runs in the background: type //note and a space\n"
                               "in any application's text field. Its menu is above, under “Quillmarker”.";
const char* const kNotCapturing = "Capture is off: Quillmarker does not see your typing yet.\n"
                                  "Settings…, under “Quillmarker” above, says what it needs.";

}  // namespace

OwnMenuWindow::OwnMenuWindow(std::function<bool()> captureRuns)
    : menuBar_(new QMenuBar(this)), text_(new QLabel(this)), captureRuns_(std::move(captureRuns))
{
    setWindowTitle(QString::fromUtf8(kTitle));
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar_);
    layout->addWidget(text_);
    // The size its text needs, the least also the most: a tiling window
    // manager (sway) floats such a window rather than giving it half of the
    // screen beside the person's own windows.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    refresh();
}

void OwnMenuWindow::refresh()
{
    const bool runs = !captureRuns_ || captureRuns_();
    const QString text = QString::fromUtf8(runs ? kCapturing : kNotCapturing);
    if (text_->text() != text) {
        text_->setText(text);
    }
}

}  // namespace qm
