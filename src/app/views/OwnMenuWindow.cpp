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
    // Two fixed lines: a wrapped label gives the window no height for its
    // last line, and the window manager opens it cut short.
    auto* text = new QLabel(QStringLiteral("Quillmarker runs in the background: type //note and a space\n"
                                           "in any application's text field. Its menu is above, under "
                                           "“Quillmarker”."),
                            this);
    layout->addWidget(text);
    adjustSize();
}

}  // namespace qm
