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
    layout->addWidget(text);
}

}  // namespace qm
