// A small text editor of another process for the X11 desktop's tests and for
// trying the program by hand: one plain-text field with the keyboard focus,
// titled by the first argument; each change of its text is printed as a line
// ("text: ..."), so a test reads what reached the application.

#include <cstdio>

#include <QApplication>
#include <QPlainTextEdit>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QmTextEditor"));
    QPlainTextEdit editor;
    editor.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Text Editor"));
    editor.resize(480, 200);
    QObject::connect(&editor, &QPlainTextEdit::textChanged, [&editor] {
        QString text = editor.toPlainText();
        text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        std::printf("text: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    editor.show();
    editor.activateWindow();
    editor.setFocus();
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
