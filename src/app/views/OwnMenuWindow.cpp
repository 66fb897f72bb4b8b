#include "app/views/OwnMenuWindow.h"

#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

namespace qm {

OwnMenuWindow::OwnMenuWindow() : menuBar_(new QMenuBar(this))
{
    setWindowTitle(QString::fromUtf8(kTitle));
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar_);
    auto* text =
        new QLabel(QStringLiteral("Quillmarker runs in the background: type //note and a space in any "
                                  "application's text field. Its menu is above, under “Quillmarker”."),
                   this);
    text->setWordWrap(true);
    // A wrapped label asks for no width of its own: without one the window
    // opens too small for its sentence.
    text->setMinimumWidth(text->fontMetrics().averageCharWidth() * 44);
    layout->addWidget(text);
    adjustSize();
}

}  // namespace qm
