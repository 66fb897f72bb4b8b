/*
 * Drives QtAlertPresenter::runModal, which blocks in a modal QMessageBox. An Answerer, started
 * from a Qt timer, finds the active modal box, records its buttons, label formats, texts and
 * default button, then clicks the named button. The first case checks that button order maps to
 * the return codes and that markup in the message shows as plain text. The second checks that a
 * panel styled to stay above every window is hidden while the alert is up and comes back only if
 * nothing hid it meanwhile. The third checks that runModal throws std::logic_error off the main
 * thread.
 */
#include "platform/qt/workspace/QtAlertPresenter.h"

#include <optional>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/qt/display/QtPanelStyle.h"
#include "platform/qt/runtime/QtMainLoop.h"
#include "support/QtTestApplication.h"

namespace qm {
namespace {

// Presses the button titled `title` of the alert once it is on screen, and
// keeps what the box showed.
struct Answerer {
    // The timer is set before runModal opens the box, so the callback reschedules itself every 20
    // ms until a QMessageBox is the active modal widget.
    void pressWhenShown(const QString& title)
    {
        QTimer::singleShot(20, [this, title] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                pressWhenShown(title);
                return;
            }
            // Buttons and texts are recorded before any click, because the click closes the box.
            for (QAbstractButton* button : box->buttons()) {
                buttons.push_back(button->text().toStdString());
            }
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                formats.push_back(label->textFormat());
            }
            text = box->text().toStdString();
            informative = box->informativeText().toStdString();
            // Left empty when the box has no default button.
            defaultButton = box->defaultButton() ? box->defaultButton()->text().toStdString() : "";
            // Clicks every button whose text matches the title; with no match, the box stays open.
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == title) {
                    button->click();
                }
            }
        });
    }

    // These are appended to for every box shown and never cleared, so a reused Answerer keeps the
    // earlier box's entries.
    std::vector<std::string> buttons;
    std::vector<Qt::TextFormat> formats;
    std::string text;
    std::string informative;
    std::string defaultButton;
};

TEST(QtAlertPresenterTest, ShowsTheAlertAsPlainTextAndAnswersWithTheButtonPressed)
{
    test::qtApplication();
    QtMainLoop loop;
    QtAlertPresenter presenter(loop);
    Alert alert;
    alert.messageText = "Capture failed: <b>Slack</b> said no";
    alert.informativeText = "Saved to local recovery log.";
    alert.addButton("Show recovery log");
    alert.addButton("Later");
    alert.addButton("Cancel");
    Answerer answerer;
    answerer.pressWhenShown(QStringLiteral("Later"));
    // 'Later' is the second button added, so the answer is alertSecondButtonReturn, and the first
    // button added becomes the default.
    EXPECT_EQ(presenter.runModal(alert), Alert::alertSecondButtonReturn);
    EXPECT_EQ(answerer.buttons, (std::vector<std::string>{"Show recovery log", "Later", "Cancel"}));
    EXPECT_EQ(answerer.defaultButton, "Show recovery log");
    EXPECT_EQ(answerer.text, "Capture failed: <b>Slack</b> said no");
    EXPECT_EQ(answerer.informative, "Saved to local recovery log.");
    // Every label in the box, the informative one included, must be plain text, so the <b> in the
    // message shows as typed.
    for (const Qt::TextFormat format : answerer.formats) {
        EXPECT_EQ(format, Qt::PlainText);
    }

    Alert plain;
    plain.messageText = "Nothing to choose";
    answerer.pressWhenShown(QStringLiteral("OK"));
    // With no buttons added, the box offers a single 'OK', and pressing it answers
    // alertFirstButtonReturn.
    EXPECT_EQ(presenter.runModal(plain), Alert::alertFirstButtonReturn);
}

// The capture overlay bypasses the window manager and stays above every window
// it manages: while an alert asks (the calendar's access prompt after Return),
// the overlay is out of its way, and back after the answer unless its owner
// sent it away meanwhile.
TEST(QtAlertPresenterTest, PanelsAboveEveryWindowStepAsideWhileTheAlertAsks)
{
    test::qtApplication();
    QtMainLoop loop;
    QtAlertPresenter presenter(loop);
    QWidget overlay;
    QtPanelStyle::apply(overlay, QtPanelStyle::Activation::activating, QtPanelStyle::Clicks::received);
    overlay.resize(300, 60);
    overlay.show();

    Alert alert;
    alert.messageText = "“Quillmarker” Would Like to Access Your Calendar";
    alert.addButton("Allow Full Access");
    alert.addButton("Don’t Allow");
    std::optional<bool> overlayShownDuringTheAlert;
    // Samples the overlay 20 ms in, while the alert is up, on the same delay the Answerer's first
    // look uses.
    QTimer::singleShot(20, [&] { overlayShownDuringTheAlert = overlay.isVisible(); });
    Answerer answerer;
    answerer.pressWhenShown(QStringLiteral("Allow Full Access"));
    EXPECT_EQ(presenter.runModal(alert), Alert::alertFirstButtonReturn);
    EXPECT_EQ(overlayShownDuringTheAlert, false) << "the overlay covered the alert";
    EXPECT_TRUE(overlay.isVisible()) << "the overlay did not come back";

    // The capture ends while the alert is up: its overlay fades out for good.
    QTimer::singleShot(20, [&] {
        // Hiding the overlay while the alert is up, after making it ignore the mouse, is the
        // capture ending; the presenter must then leave it hidden after the answer.
        QtPanelStyle::setIgnoresMouseEvents(overlay, true);
        overlay.hide();
    });
    answerer.pressWhenShown(QStringLiteral("Don’t Allow"));
    EXPECT_EQ(presenter.runModal(alert), Alert::alertSecondButtonReturn);
    EXPECT_FALSE(overlay.isVisible()) << "an overlay sent away came back";
}

TEST(QtAlertPresenterTest, RefusesToShowOffTheMainThread)
{
    test::qtApplication();
    QtMainLoop loop;
    QtAlertPresenter presenter(loop);
    // The call throws before any box is shown, so this thread needs no Answerer.
    std::thread other([&] { EXPECT_THROW(presenter.runModal(Alert{}), std::logic_error); });
    other.join();
}

}  // namespace
}  // namespace qm
