/*
 * Drives QtColorPanel's real colour dialog offscreen, as a user would: typing into its HTML field
 * and pressing OK, Cancel or Escape. The fixture sets an action that records each reported colour
 * as hex, and turns continuous reporting on. The tests check the dialog's window state on opening,
 * when colours are reported in each mode, that cancelling leaves the opening colour, and that
 * remembered colours fill the first basic swatches. open sets the colour and waits for the dialog;
 * type then needs that dialog to be visible.
 */
#include "platform/qt/workspace/QtColorPanel.h"

#include <optional>
#include <string>
#include <vector>

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "suggestions/HexColor.h"
#include "support/QtTestApplication.h"

namespace qm::test {
namespace {

// The real dialog, offscreen, played as a user would: typing a colour into its
// HTML field, pressing OK or Cancel.
class QtColorPanelTest : public ::testing::Test {
protected:
    QtColorPanelTest()
    {
        qtApplication();
        // A report with no colour is recorded as "none", and a colour that cannot be formatted as
        // "?".
        panel.setAction([this](ColorPanel& sender) {
            const auto color = sender.deviceRGBColor();
            reported.push_back(color ? HexColor::format(*color).value_or("?") : "none");
        });
        // On by default; the OK test turns it off for its second half.
        panel.setContinuous(true);
    }

    void open(const std::string& hex)
    {
        // The hex must parse, because the result is dereferenced.
        panel.setColor(*HexColor::parse(hex));
        panel.makeKeyAndOrderFront();
        // Showing is asynchronous, so the loop is pumped until the dialog is visible.
        ASSERT_TRUE(pumpQtUntil([this] { return panel.dialog()->isVisible(); }));
    }

    // The user types a colour into the dialog's "HTML:" field.
    void type(const std::string& hex)
    {
        // The HTML field is found as a line edit whose text starts with '#'; if several match, the
        // last one found wins.
        QLineEdit* html = nullptr;
        for (auto* edit : panel.dialog()->findChildren<QLineEdit*>()) {
            if (edit->text().startsWith('#')) {
                html = edit;
            }
        }
        ASSERT_NE(html, nullptr);
        // Selecting everything first makes the typed text replace the current colour.
        html->selectAll();
        QTest::keyClicks(html, QString::fromStdString(hex));
    }

    QPushButton* button(QDialogButtonBox::StandardButton which)
    {
        // Takes the first button box found in the dialog.
        return panel.dialog()->findChild<QDialogButtonBox*>()->button(which);
    }

    QtColorPanel panel;
    std::vector<std::string> reported;
};

TEST_F(QtColorPanelTest, OpensOnTopNotModalAtTheGivenColourWithoutReportingIt)
{
    open("#3B82F6");
    QColorDialog* dialog = panel.dialog();
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt names colours in lower case, while HexColor formats them in upper case.
    EXPECT_EQ(dialog->currentColor().name(), "#3b82f6");
    EXPECT_EQ(HexColor::format(*panel.deviceRGBColor()), "#3B82F6");
    EXPECT_TRUE(reported.empty()) << "a colour the program sets is not the user's choice";
}

TEST_F(QtColorPanelTest, TheChosenColourIsHandedBackWhileTypingAndOnOK)
{
    open("#10B981");
    type("#ef4444");
    ASSERT_FALSE(reported.empty()) << "continuous: reported as the user goes";
    EXPECT_EQ(reported.back(), "#EF4444");
    const std::size_t whileTyping = reported.size();
    button(QDialogButtonBox::Ok)->click();
    // OK adds exactly one more report, even after the reports made while typing.
    ASSERT_EQ(reported.size(), whileTyping + 1);
    EXPECT_EQ(reported.back(), "#EF4444");
    EXPECT_FALSE(panel.dialog()->isVisible());

    panel.setContinuous(false);
    reported.clear();
    open("#10B981");
    type("#8b5cf6");
    EXPECT_TRUE(reported.empty()) << "not continuous: only the choice counts";
    button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(reported, std::vector<std::string>{"#8B5CF6"});
}

TEST_F(QtColorPanelTest, ClosingWithoutAChoiceChangesNothing)
{
    open("#F59E0B");
    button(QDialogButtonBox::Cancel)->click();
    EXPECT_TRUE(reported.empty()) << "opened and closed untouched: nothing reported";

    open("#F59E0B");
    type("#111827");
    ASSERT_EQ(reported.back(), "#111827");
    QTest::keyClick(panel.dialog(), Qt::Key_Escape);
    EXPECT_FALSE(panel.dialog()->isVisible());
    // Escape after typing reports the opening colour again.
    EXPECT_EQ(reported.back(), "#F59E0B") << "the receiver is back at the colour it opened at";
    EXPECT_EQ(HexColor::format(*panel.deviceRGBColor()), "#F59E0B");
}

TEST_F(QtColorPanelTest, RememberedColoursAreTheFirstSwatches)
{
    const std::vector<std::string> remembered = {"#ABCDEF", "#123456", "#FEDCBA"};
    std::vector<Color> colors;
    for (const auto& hex : remembered) {
        colors.push_back(*HexColor::parse(hex));
    }
    // Read before setSwatches changes the dialog's standard colours, for comparison afterwards.
    const QColor ownFourth = QColorDialog::standardColor(3);
    panel.setSwatches(colors);
    open("#000000");

    // The basic colours' grid, as drawn: its first cells, column by column (6 rows, 8 columns).
    QWidget* grid = nullptr;
    for (auto* child : panel.dialog()->findChildren<QWidget*>()) {
        if (QString(child->metaObject()->className()) == "QWellArray" && !grid) {
            grid = child;
        }
    }
    ASSERT_NE(grid, nullptr);
    const QImage drawn = grid->grab().toImage();
    // The grabbed image is in device pixels; dividing by the ratio gives logical cell sizes, and
    // the point is scaled back when the pixel is read.
    const double cellWidth = drawn.width() / 8.0 / grid->devicePixelRatioF();
    const double cellHeight = drawn.height() / 6.0 / grid->devicePixelRatioF();
    // The grid fills column by column, so the first four cells run down the first column. Cell i's
    // centre is (cellWidth/2, cellHeight·(i+0.5)): with 20-pixel cells, cell 2 is at y 50.
    for (int i = 0; i < 4; ++i) {
        const QPoint centre(static_cast<int>(cellWidth / 2), static_cast<int>(cellHeight * (i + 0.5)));
        const QColor expected =
            i < 3 ? QColor(QString::fromStdString(remembered[static_cast<std::size_t>(i)])) : ownFourth;
        EXPECT_EQ(drawn.pixelColor(centre * grid->devicePixelRatioF()).name(), expected.name())
            << "swatch " << i;
    }

    // Clearing the swatches gives the dialog its own standard colours back.
    panel.setSwatches({});
    EXPECT_EQ(QColorDialog::standardColor(3), ownFourth);
    EXPECT_NE(QColorDialog::standardColor(0).name(), "#abcdef") << "no remembered colours: the dialog's own";
}

}  // namespace
}  // namespace qm::test
