/*
 * Drives the settings window widget with Qt Test against a SettingsWindowModel built on a
 * SettingsRig's services. It checks what each page shows and passes on: sidebar switching and icon
 * colours, field input stored in defaults and the keychain, highlighted cards, plain-text error
 * logs, confirm and file dialogs, permission rows, scheduled timers, lazily built long lists,
 * search, copy and paste. The fixture calls model.appear() first, and the widget follows the
 * model's current section. So most tests select a section on the model and cast widget.page() to
 * that page's type. Dialogs open and close through the Qt event loop, so tests poll for them with
 * pumpQtUntil. The rig's simulated loop and clock are advanced by hand for timers and ticks.
 */
#include "settings/views/SettingsWindowWidget.h"

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/notifications/UserNotificationSettings.h"
#include "settings/SettingsWindowModel.h"
#include "settings/views/CaptureTargetsPage.h"
#include "settings/views/ErrorLogsPage.h"
#include "settings/views/HelpPage.h"
#include "settings/views/HistoryPage.h"
#include "settings/views/LazyRowList.h"
#include "settings/views/PermissionsPage.h"
#include "settings/views/SettingsSectionCard.h"
#include "settings/views/SettingsStyle.h"
#include "support/QtTestApplication.h"
#include "support/SettingsRig.h"

namespace qm {
namespace {

// Member order matters: the rig is built before the model that takes its services, and the model
// before the widget that reads it.
class SettingsWindowWidgetTest : public testing::Test {
protected:
    SettingsWindowWidgetTest() { model.appear(); }

    // isHidden() only reports an explicit hide(), so this also collects the labels of a window
    // that has never been shown. Several tests check texts without calling show().
    QStringList labelTexts() const
    {
        QStringList texts;
        for (auto* label : widget.findChildren<QLabel*>()) {
            if (!label->isHidden()) {
                texts << label->text();
            }
        }
        return texts;
    }

    QApplication& application = test::qtApplication();
    test::SettingsRig rig;
    SettingsWindowModel model{rig.services()};
    SettingsWindowWidget widget{model};
};

TEST_F(SettingsWindowWidgetTest, SidebarSwitchesPagesAndTheHeaderFollows)
{
    EXPECT_TRUE(labelTexts().contains("General"));
    EXPECT_GE(widget.minimumWidth(), 720);
    // Sidebar button 7 is the Help section. The checked state must move, so exactly the clicked
    // row reads as selected.
    QTest::mouseClick(widget.sidebarButton(7), Qt::LeftButton);
    EXPECT_EQ(model.currentSection(), SettingsSection::help);
    EXPECT_TRUE(labelTexts().contains("//calendar"));
    EXPECT_TRUE(widget.sidebarButton(7)->isChecked());
    EXPECT_FALSE(widget.sidebarButton(0)->isChecked());
}

// The selected row is filled with the gold: a gold symbol on it would vanish.
TEST_F(SettingsWindowWidgetTest, TheSelectedRowsSymbolIsWhiteAndTheOthersAreGold)
{
    // The icon is drawn at 18 by 13 pixels for the given state. The colour of the most opaque
    // pixel is taken as the symbol's ink. Because the comparison is strict, the first pixel at the
    // highest alpha wins.
    const auto inkOf = [](const QIcon& icon, QIcon::State state) {
        const QImage image = icon.pixmap(QSize(18, 13), QIcon::Normal, state).toImage();
        QColor densest(Qt::transparent);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).alpha() > densest.alpha()) {
                    densest = image.pixelColor(x, y);
                }
            }
        }
        return densest;
    };
    // Antialiased edges round the colour a little.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
               std::abs(a.blue() - b.blue()) <= 8;
    };
    // All eight sidebar rows are checked. The On state (selected) must draw white and the Off
    // state must draw the brand gold.
    for (int row = 0; row < 8; ++row) {
        SCOPED_TRACE(row);
        const QIcon icon = widget.sidebarButton(row)->icon();
        EXPECT_TRUE(near(inkOf(icon, QIcon::On), Qt::white));
        EXPECT_TRUE(near(inkOf(icon, QIcon::Off), SettingsStyle::brandGold()));
    }
}

TEST_F(SettingsWindowWidgetTest, CaptureTargetsFieldsForwardTypingAndReturn)
{
    model.selectSection(SettingsSection::captureTargets);
    auto* page = dynamic_cast<CaptureTargetsPage*>(widget.page());
    ASSERT_NE(page, nullptr);
    // Every keystroke is forwarded, so the defaults hold the full path right after typing. A path
    // that does not exist gives the status message.
    QTest::keyClicks(page->vaultField(), "/nowhere");
    EXPECT_EQ(rig.defaults.stringForKey("obsidianVaultPath"), "/nowhere");
    EXPECT_TRUE(page->vaultStatus()->text().startsWith("Obsidian vault path does not exist"));
    // The token goes to the keychain, not to the defaults. Pressing Return must not clear or
    // change the field.
    QTest::keyClicks(page->tokenField(), "xoxb-7");
    EXPECT_EQ(rig.keychain.load("QuillmarkerAI", "slackToken"), "xoxb-7");
    QTest::keyClick(page->tokenField(), Qt::Key_Return);
    EXPECT_EQ(page->tokenField()->text(), "xoxb-7");
}

TEST_F(SettingsWindowWidgetTest, ARequestHighlightsOnlyItsCard)
{
    // The request arrives through the rig as the app would send it: a section title plus the id of
    // one field. Only the card with that id lights up.
    UserInfo info;
    info.set("section", "Capture Targets");
    info.set("field", "logseqGraph");
    rig.selectSettingsSection(info);
    auto* page = dynamic_cast<CaptureTargetsPage*>(widget.page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->card("logseqGraph")->isHighlighted());
    EXPECT_FALSE(page->card("slack")->isHighlighted());
    EXPECT_FALSE(page->card("obsidianVault")->isHighlighted());
}

TEST_F(SettingsWindowWidgetTest, ErrorLogTextIsShownAsPlainTextAndCopyIsForwarded)
{
    // Markup is put in both the captured text and the error. With every label set to PlainText,
    // the tags show as literal characters instead of formatting.
    ASSERT_TRUE(rig.fallback.saveFallback("<b>bold?</b>", "note", std::runtime_error("<i>disk</i> full")));
    model.selectSection(SettingsSection::errorLogs);
    auto* page = dynamic_cast<ErrorLogsPage*>(widget.page());
    ASSERT_NE(page, nullptr);
    for (auto* label : page->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_TRUE(labelTexts().contains("<b>bold?</b>"));
    EXPECT_TRUE(labelTexts().contains("<i>disk</i> full"));
    // Copying goes through the model, which records the id of the copied entry. Row 0 must map to
    // the model's first entry.
    page->copyRow(0);
    EXPECT_EQ(model.errorLogs()->copiedEntryId(), model.errorLogs()->entries()[0].id);
}

// A dialog of the settings window's own that is up (none in a test that
// does not open one).
QDialog* openDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // qobject_cast returns null for top-level widgets that are not dialogs. A dialog that
        // still exists but is hidden is skipped, so a closed dialog counts as gone.
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

QPushButton* buttonTitled(QWidget* parent, const QString& title)
{
    // findChildren searches at every depth. The first button whose text matches exactly is
    // returned, and null if none matches, so callers assert before clicking.
    for (auto* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == title) {
            return button;
        }
    }
    return nullptr;
}

TEST_F(SettingsWindowWidgetTest, HistoryClearAsksFirst)
{
    // Running the loop lets the recorded capture reach the history before the page is built.
    rig.history.record("note", "keep", true);
    rig.loop.runUntilIdle();
    widget.show();
    model.selectSection(SettingsSection::history);
    auto* page = dynamic_cast<HistoryPage*>(widget.page());
    ASSERT_NE(page, nullptr);
    // Cancel comes first, so the entry must survive it. Only the second round, which confirms, may
    // clear the history.
    for (const char* answer : {"Cancel", "Clear History"}) {
        page->pressClear();
        ASSERT_TRUE(test::pumpQtUntil([] { return openDialog() != nullptr; }));
        auto* alert = qobject_cast<QMessageBox*>(openDialog());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), "Clear capture history?");
        // The alert is window-modal: it blocks only the settings window and is found again through
        // openDialog().
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        ASSERT_NE(buttonTitled(alert, answer), nullptr) << answer;
        buttonTitled(alert, answer)->click();
        ASSERT_TRUE(test::pumpQtUntil([] { return openDialog() == nullptr; }));
        if (std::string(answer) == "Cancel") {
            EXPECT_EQ(model.history()->entries().size(), 1u);
        }
    }
    EXPECT_TRUE(model.history()->entries().empty()) << "the confirmed clear ran";
    // Once the history is empty, a search for text that cannot match must show the no-match line
    // with the query in quotes.
    QTest::keyClicks(page->searchField(), "zz");
    EXPECT_TRUE(test::pumpQtUntil([this] { return labelTexts().contains("No captures match \"zz\"."); }));
}

// The names of the symbols shown within `within`.
QStringList shownSymbols(const QWidget* within)
{
    QStringList names;
    for (const auto* label : within->findChildren<QLabel*>()) {
        // isVisibleTo(within) asks whether the label would show if `within` were shown, regardless
        // of whether the top-level window is shown. Only labels that carry a symbolName property
        // count as symbols.
        if (label->isVisibleTo(within) && label->property("symbolName").isValid()) {
            names << label->property("symbolName").toString();
        }
    }
    return names;
}

// Both list pages: a magnifying glass in the search box, a symbol over the
// empty state, and on Error Logs the Clear Log button in red.
TEST_F(SettingsWindowWidgetTest, TheListPagesShowTheirSearchGlassEmptySymbolAndRedClear)
{
    widget.show();
    model.selectSection(SettingsSection::history);
    auto* history = dynamic_cast<HistoryPage*>(widget.page());
    ASSERT_NE(history, nullptr);
    // The glass sits in the search field's parent, next to the field rather than inside it.
    EXPECT_TRUE(shownSymbols(history->searchField()->parentWidget()).contains("magnifyingglass"));
    EXPECT_TRUE(shownSymbols(history).contains("tray")) << shownSymbols(history).join(' ').toStdString();

    model.selectSection(SettingsSection::errorLogs);
    auto* errors = dynamic_cast<ErrorLogsPage*>(widget.page());
    ASSERT_NE(errors, nullptr);
    EXPECT_TRUE(shownSymbols(errors->searchField()->parentWidget()).contains("magnifyingglass"));
    EXPECT_TRUE(shownSymbols(errors).contains("checkmark.shield"))
        << shownSymbols(errors).join(' ').toStdString();
    QPushButton* clear = buttonTitled(errors, "Clear Log");
    ASSERT_NE(clear, nullptr);
    // Being red is checked loosely through the button's palette text colour: red above 200, green
    // below 100.
    const QColor text = clear->palette().color(QPalette::ButtonText);
    EXPECT_GT(text.red(), 200);
    EXPECT_LT(text.green(), 100);

    // With a line in the log the empty state goes, symbol and all.
    ASSERT_TRUE(rig.fallback.saveFallback("buy milk", "note", std::runtime_error("disk full")));
    // The page only picks up the new log line after the model reloads.
    model.errorLogs()->reload();
    EXPECT_FALSE(shownSymbols(errors).contains("checkmark.shield"));
}

TEST_F(SettingsWindowWidgetTest, AFolderPickedInTheBrowsePanelIsStored)
{
    widget.show();
    model.selectSection(SettingsSection::captureTargets);
    auto* page = dynamic_cast<CaptureTargetsPage*>(widget.page());
    ASSERT_NE(page, nullptr);
    // Browse opens a file dialog through the event loop, so the test waits for it instead of
    // reading it right after the click.
    buttonTitled(page, "Browse...")->click();
    ASSERT_TRUE(test::pumpQtUntil([] { return openDialog() != nullptr; }));
    auto* panel = qobject_cast<QFileDialog*>(openDialog());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), "Select Obsidian Vault Folder");
    // Both the directory and the selection are pointed at the rig's own temporary folder, which
    // exists. Accepting must then store that path and show it in the field.
    panel->setDirectory(QString::fromStdString(rig.dir.path().string()));
    panel->selectFile(QString::fromStdString(rig.dir.path().string()));
    static_cast<QDialog*>(panel)->accept();
    ASSERT_TRUE(test::pumpQtUntil([] { return openDialog() == nullptr; }));
    EXPECT_EQ(rig.defaults.stringForKey("obsidianVaultPath"), rig.dir.path().string());
    EXPECT_EQ(page->vaultField()->text().toStdString(), rig.dir.path().string());
}

// A request for another page can come at any time (the failure alert's button
// posts one), also while a page's own dialog is up: the dialog goes with its
// page, and its answer with it.
TEST_F(SettingsWindowWidgetTest, APageChangeUnderAPagesOpenDialogLeavesTheProgramRunning)
{
    // A history entry and an old vault path are set up so that either dropped dialog would leave a
    // trace if its answer still ran: a cleared history or a new path.
    rig.history.record("note", "keep", true);
    rig.loop.runUntilIdle();
    rig.defaults.set("obsidianVaultPath", std::string("/old/vault"));
    widget.show();
    // One page opens a message box and the other a file dialog, so both kinds of dialog are
    // checked.
    for (auto [section, title] : {std::pair{SettingsSection::history, "Clear History"},
                                  std::pair{SettingsSection::captureTargets, "Browse..."}}) {
        SCOPED_TRACE(title);
        model.selectSection(section);
        QPushButton* button = buttonTitled(widget.page(), title);
        ASSERT_NE(button, nullptr);
        // A page that ran a loop of its own would otherwise hang the test in the
        // click; the rescue lives only as long as the click, so that it never
        // sends away a later case's dialog.
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [] {
            if (QDialog* dialog = openDialog()) {
                dialog->reject();
            }
        });
        rescue.start(3000);
        button->click();
        rescue.stop();
        ASSERT_TRUE(test::pumpQtUntil([] { return openDialog() != nullptr; })) << "no dialog came up";
        UserInfo info;
        info.set("section", "Help");
        // The Help request arrives while the page's dialog is still open. The section must change
        // and the dialog must close.
        rig.selectSettingsSection(info);
        EXPECT_TRUE(test::pumpQtUntil(
            [this] { return model.currentSection() == SettingsSection::help && openDialog() == nullptr; }));
        EXPECT_NE(dynamic_cast<HelpPage*>(widget.page()), nullptr);
    }
    EXPECT_EQ(rig.history.recentEntries("", 10).size(), 1u) << "the dropped alert cleared nothing";
    EXPECT_EQ(rig.defaults.stringForKey("obsidianVaultPath"), "/old/vault");
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST_F(SettingsWindowWidgetTest, EscAndReturnAreNotDialogKeys)
{
    widget.show();
    model.selectSection(SettingsSection::history);
    // Neither key may close the window or leave the current page, as a dialog would on these keys.
    QTest::keyClick(&widget, Qt::Key_Escape);
    QTest::keyClick(&widget, Qt::Key_Return);
    EXPECT_TRUE(widget.isVisible());
    EXPECT_EQ(model.currentSection(), SettingsSection::history);
    EXPECT_NE(model.history(), nullptr) << "the page was not closed by either key";
}

TEST_F(SettingsWindowWidgetTest, HelpListsTheTenCommandsVerbatim)
{
    model.selectSection(SettingsSection::help);
    const QStringList texts = labelTexts();
    // All ten triggers must appear as label texts exactly as written, slashes included.
    for (const char* trigger : {"//note", "//copy", "//timer", "//calc", "//reminders", "//obsidian",
                                "//logseq", "//alarm", "//calendar", "//slack"}) {
        EXPECT_TRUE(texts.contains(trigger)) << trigger;
    }
    EXPECT_TRUE(texts.contains(QString::fromUtf8(
        "Shows a desktop notification when done. View pending timers in Settings \u2192 Scheduled.")));
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST_F(SettingsWindowWidgetTest, APermissionRequestOutlinesOnlyItsRow)
{
    UserInfo info;
    info.set("section", "Privacy & Permissions");
    // The field id picks one row inside the permissions section. Only that row of the three
    // checked may carry the highlight.
    info.set("field", "notifications");
    rig.selectSettingsSection(info);
    auto* page = dynamic_cast<PermissionsPage*>(widget.page());
    ASSERT_NE(page, nullptr);
    for (const char* id : {"reminders", "notifications", "calendar"}) {
        auto* row = dynamic_cast<SettingsSectionCard*>(page->row(id));
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(row->isHighlighted(), std::string(id) == "notifications") << id;
    }
    rig.loop.advance(1.0);  // the scroll and focus steps find their target or nothing, without harm
}

TEST_F(SettingsWindowWidgetTest, PermissionRedrawsUpdateTheRowsInsteadOfPilingUpCards)
{
    // With accessibility untrusted, every grant row offers Grant. That is four buttons on five
    // cards, counting the page's own card.
    rig.trust.setTrusted(false);
    model.selectSection(SettingsSection::privacyPermissions);
    model.permissions().updatePermissionStatuses();
    rig.loop.runUntilIdle();
    auto* page = dynamic_cast<PermissionsPage*>(widget.page());
    ASSERT_NE(page, nullptr);
    // Cards have no meta-object of their own, so findChildren<> would count every frame.
    const auto cards = [page] {
        int count = 0;
        for (auto* frame : page->findChildren<QFrame*>()) {
            count += dynamic_cast<SettingsSectionCard*>(frame) != nullptr;
        }
        return count;
    };
    const auto buttons = [page] {
        QStringList texts;
        for (auto* button : page->findChildren<QPushButton*>()) {
            texts << button->text();
        }
        return texts;
    };
    const int shown = cards();
    EXPECT_EQ(shown, 5) << "the page's card and one per grant";
    ASSERT_EQ(buttons(), (QStringList{"Grant", "Grant", "Grant", "Grant"}));

    // Each status read and each tick of the Accessibility poll redraws the page.
    model.permissions().updatePermissionStatuses();
    rig.loop.runUntilIdle();
    // The first Grant starts the accessibility poll. Together with the status read and a
    // highlight, this gives several redraws that must reuse the same cards.
    page->findChildren<QPushButton*>().front()->click();
    rig.loop.advance(3.0);
    ASSERT_TRUE(model.permissions().isPollingAccessibility());
    page->highlight("calendar");
    EXPECT_EQ(cards(), shown);

    // The next poll tick sees the new trust. The first row then reads Verify with its granted
    // text, the card count stays the same, and the calendar highlight survives the redraw.
    rig.trust.setTrusted(true);
    rig.loop.advance(1.0);
    EXPECT_EQ(cards(), shown);
    EXPECT_EQ(buttons(), (QStringList{"Verify", "Grant", "Grant", "Grant"})) << "the rows show the new state";
    EXPECT_TRUE(labelTexts().contains("Granted. Keyboard intercept tap is active."));
    EXPECT_FALSE(labelTexts().contains("Required to detect your custom quill-marker hotkeys."));
    for (const char* id : {"reminders", "notifications", "calendar"}) {
        EXPECT_EQ(dynamic_cast<SettingsSectionCard*>(page->row(id))->isHighlighted(),
                  std::string(id) == "calendar")
            << id;
    }
}

TEST_F(SettingsWindowWidgetTest, APageTallerThanTheWindowScrollsInsteadOfBeingSqueezed)
{
    // 480 pixels is less than the Capture Targets page needs. The page must scroll, leaving line
    // edits at no less than their size hint and giving wrapped text its full height.
    widget.resize(780, 480);
    widget.show();
    model.selectSection(SettingsSection::captureTargets);
    QApplication::processEvents();
    auto* page = widget.page();
    ASSERT_NE(page, nullptr);
    for (auto* field : page->findChildren<QLineEdit*>()) {
        EXPECT_GE(field->height(), field->sizeHint().height()) << field->placeholderText().toStdString();
    }
    EXPECT_GE(page->height(), page->heightForWidth(page->width())) << "wrapped texts get their height";
}

TEST_F(SettingsWindowWidgetTest, ACancelPressedAcrossARefreshTickStillCancels)
{
    // Notifications are set as authorized and enabled before the two timers are scheduled.
    rig.userNotifications.setAuthorizationStatus(UserNotificationSettings::AuthorizationStatus::authorized);
    rig.userNotifications.setAlertSetting(UserNotificationSettings::Setting::enabled);
    // The timers run 120 and 300 seconds, so the first reads "Fires in 2:00". Running the loop
    // after each one lets it reach the scheduler's pending list.
    for (auto [label, seconds] : {std::pair{"tea", 120.0}, std::pair{"eggs", 300.0}}) {
        rig.scheduler.scheduleTimer(seconds, label, label, [](auto, std::exception_ptr) {});
        rig.loop.runUntilIdle();
    }
    widget.resize(780, 640);
    widget.show();
    model.selectSection(SettingsSection::scheduled);
    rig.loop.runUntilIdle();
    QApplication::processEvents();
    // Only Cancel buttons visible within the current page count, and they are found again on each
    // call. This shows whether a redraw replaced the buttons.
    const auto cancels = [this] {
        QList<QPushButton*> found;
        for (auto* button : widget.page()->findChildren<QPushButton*>()) {
            if (button->text() == "Cancel" && button->isVisibleTo(widget.page())) {
                found << button;
            }
        }
        return found;
    };
    ASSERT_EQ(cancels().size(), 2);
    EXPECT_TRUE(labelTexts().contains("Fires in 2:00"));

    QPushButton* tea = cancels().front();
    // Press and release are split around a refresh tick. The click only completes if the tick
    // updates the countdown without replacing the pressed button.
    QTest::mousePress(tea, Qt::LeftButton);
    rig.loop.advance(1.0);  // a refresh tick between press and release
    EXPECT_TRUE(labelTexts().contains("Fires in 1:59")) << "the countdown still moves";
    ASSERT_TRUE(cancels().contains(tea)) << "the pressed button is still the one on screen";
    QTest::mouseRelease(tea, Qt::LeftButton);
    rig.loop.runUntilIdle();
    QApplication::processEvents();

    // Cancelling the first-shown timer, "tea", leaves only "eggs" pending and a single Cancel on
    // the page.
    ASSERT_EQ(model.scheduled().pendingCaptures().size(), 1u);
    EXPECT_EQ(model.scheduled().pendingCaptures()[0].id, "eggs");
    EXPECT_EQ(cancels().size(), 1);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// Rows that have a widget now: those in or near view.
int builtRows(LazyRowList* rows)
{
    int built = 0;
    // builtRow(i) is null for rows that have no widget yet or that were released after scrolling
    // away.
    for (int i = 0; i < rows->rowCount(); ++i) {
        built += rows->builtRow(i) != nullptr;
    }
    return built;
}

std::string longText(int lines)
{
    // Each line ends in a newline and "the end" is added without one. So longText(8) has nine
    // lines, more than either page's line cap.
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += "line " + std::to_string(i) + " of a capture that goes on for a while\n";
    }
    return text + "the end";
}

// A page of hundreds of captures or log lines builds the rows a person can
// see, and builds the others as they scroll into view; long texts are cut.
TEST_F(SettingsWindowWidgetTest, HistoryAndErrorLogRowsAreBuiltAsTheyComeIntoView)
{
    // The clock moves one second per entry so that every entry has its own time. The long text is
    // the last one, index 199, and the later assertions find it at row 0.
    for (int i = 0; i < 200; ++i) {
        rig.clock.advance(1.0);
        rig.history.record("note", i == 199 ? longText(8) : "capture " + std::to_string(i), true);
        ASSERT_TRUE(rig.fallback.saveFallback(i == 199 ? longText(8) : "text " + std::to_string(i), "note",
                                              std::runtime_error("Disk full")));
    }
    rig.loop.runUntilIdle();
    widget.resize(780, 640);
    widget.show();
    struct Case {
        SettingsSection section;
        int maxLines;
    };
    // The line caps differ per page: history cuts entries to 3 lines and error logs to 4.
    for (const Case& c : {Case{SettingsSection::history, 3}, Case{SettingsSection::errorLogs, 4}}) {
        SCOPED_TRACE(static_cast<int>(c.section));
        model.selectSection(c.section);
        QApplication::processEvents();
        LazyRowList* rows = nullptr;
        if (auto* history = dynamic_cast<HistoryPage*>(widget.page())) {
            rows = history->rows();
        } else if (auto* logs = dynamic_cast<ErrorLogsPage*>(widget.page())) {
            rows = logs->rows();
        }
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->rowCount(), 200);
        ASSERT_NE(rows->builtRow(0), nullptr);
        EXPECT_LT(builtRows(rows), 40) << "only the rows in and near view";
        // The list's height counts all 200 rows, at over 40 pixels each, even though fewer than 40
        // have widgets.
        EXPECT_GT(rows->height(), 200 * 40) << "the list is as tall as all its rows";

        auto* text = rows->builtRow(0)->findChild<QLabel*>("entryText");
        ASSERT_NE(text, nullptr) << "the newest capture, the long one";
        EXPECT_TRUE(text->text().startsWith("line 0 of a capture"));
        EXPECT_TRUE(text->text().endsWith(QChar(0x2026))) << text->text().toStdString();
        // The cut text ends in an ellipsis (U+2026), and its height allows the capped lines plus 2
        // pixels of slack.
        EXPECT_LE(text->height(), c.maxLines * QFontMetrics(text->font()).lineSpacing() + 2);

        auto* scroll = widget.findChild<QScrollArea*>();
        // Scrolling to the bottom must build row 199 and release row 0. The number of built rows
        // stays under 40.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QApplication::processEvents();
        EXPECT_NE(rows->builtRow(199), nullptr) << "scrolled into view";
        EXPECT_EQ(rows->builtRow(0), nullptr) << "scrolled far out of view";
        EXPECT_LT(builtRows(rows), 40);
        // The scroll position is reset so the next page starts at the top.
        scroll->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
    }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The settings window is hosted as the onboarding window is: Super-V (the
// platform's Control-V) pastes in its fields, as Ctrl-V does.
TEST_F(SettingsWindowWidgetTest, SuperVAndCtrlVPasteInTheSettingsFields)
{
    widget.show();
    model.selectSection(SettingsSection::captureTargets);
    auto* page = dynamic_cast<CaptureTargetsPage*>(widget.page());
    ASSERT_NE(page, nullptr);
    // The window must be active before the key presses. The loop then sends V first with Meta and
    // then with Control.
    widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
    for (auto modifier : {Qt::MetaModifier, Qt::ControlModifier}) {
        SCOPED_TRACE(static_cast<int>(modifier));
        // The clipboard is set again, and the field cleared and focused, before each modifier, so
        // each paste starts from an empty field.
        QApplication::clipboard()->setText("/home/me/Vault");
        page->vaultField()->clear();
        page->vaultField()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(page->vaultField(), Qt::Key_V, modifier);
        EXPECT_EQ(page->vaultField()->text(), "/home/me/Vault");
    }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The search field and the list of the History or Error Logs page.
std::pair<QLineEdit*, LazyRowList*> searchAndRows(QWidget* page)
{
    // Returns a pair of nulls for any other page, which the ASSERT on `rows` then catches.
    if (auto* history = dynamic_cast<HistoryPage*>(page)) {
        return {history->searchField(), history->rows()};
    }
    if (auto* logs = dynamic_cast<ErrorLogsPage*>(page)) {
        return {logs->searchField(), logs->rows()};
    }
    return {nullptr, nullptr};
}

// A search that narrows the list shows every matching row in view at once,
// not only the first one until the page is scrolled.
TEST_F(SettingsWindowWidgetTest, ASearchShowsEveryMatchingRowInView)
{
    // Folder numbers repeat every 13 entries. If the search matches substrings, remainders 1, 10,
    // 11 and 12 all contain "folder 1" or "Vault1": 39 + 38 + 38 + 38 = 153 of 500 entries match.
    for (int i = 0; i < 500; ++i) {
        rig.clock.advance(1.0);
        rig.history.record("note", "capture " + std::to_string(i) + " in folder " + std::to_string(i % 13),
                           true);
        ASSERT_TRUE(rig.fallback.saveFallback(
            "text " + std::to_string(i), "note",
            std::runtime_error("No folder /home/me/Vault" + std::to_string(i % 13) + ".")));
    }
    rig.loop.runUntilIdle();
    widget.resize(780, 500);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    for (SettingsSection section : {SettingsSection::errorLogs, SettingsSection::history}) {
        SCOPED_TRACE(static_cast<int>(section));
        model.selectSection(section);
        QApplication::processEvents();
        auto [search, rows] = searchAndRows(widget.page());
        ASSERT_NE(rows, nullptr);
        search->setFocus(Qt::OtherFocusReason);
        // Typing one key at a time, 30 ms apart, makes the list refilter on each keystroke instead
        // of once.
        QTest::keyClicks(search, section == SettingsSection::history ? "folder 1" : "Vault1", Qt::NoModifier,
                         30);
        QApplication::processEvents();
        ASSERT_GT(rows->rowCount(), 3);
        auto* scroll = widget.findChild<QScrollArea*>();
        const QRect view = scroll->viewport()->rect();
        int visibleRows = 0;
        // A row counts only if it is built, visible, and its rectangle in viewport coordinates
        // meets the viewport. At least two matches must be on screen together.
        for (int i = 0; i < rows->rowCount(); ++i) {
            QWidget* row = rows->builtRow(i);
            if (!row || !row->isVisible()) {
                continue;
            }
            const QRect inView(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
            visibleRows += inView.intersects(view);
        }
        EXPECT_GE(visibleRows, 2) << "built " << builtRows(rows) << " of " << rows->rowCount();
    }
}

// Four-digit figures in every card and a vertical scroll bar still fit the
// window's width: the History page never scrolls sideways.
TEST_F(SettingsWindowWidgetTest, HistoryFiguresOfFourDigitsFitTheWindow)
{
    // 1500 entries push the page's figures to four digits and make the list tall enough to need
    // the vertical scroll bar.
    for (int i = 0; i < 1500; ++i) {
        rig.clock.advance(1.0);
        rig.history.record("note", "capture " + std::to_string(i), true);
    }
    rig.loop.runUntilIdle();
    widget.resize(780, 500);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    model.selectSection(SettingsSection::history);
    QApplication::processEvents();
    auto* scroll = widget.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
        << "content " << scroll->widget()->width() << " in a view of " << scroll->viewport()->width();
}

// A search keeps the rows it still lists, at their new places: the copy
// button of a kept row copies its own capture, on either page.
TEST_F(SettingsWindowWidgetTest, ACopyButtonKeptAcrossASearchCopiesItsOwnRow)
{
    // The clock steps one second per entry, so the list is newest first: "alpha two", "beta",
    // "alpha one".
    for (const char* text : {"alpha one", "beta", "alpha two"}) {
        rig.clock.advance(1.0);
        rig.history.record("note", text, true);
        ASSERT_TRUE(rig.fallback.saveFallback(text, "note", std::runtime_error("Disk full")));
    }
    rig.loop.runUntilIdle();
    widget.resize(780, 640);
    widget.show();
    for (SettingsSection section : {SettingsSection::history, SettingsSection::errorLogs}) {
        SCOPED_TRACE(static_cast<int>(section));
        model.selectSection(section);
        QApplication::processEvents();
        auto [search, rows] = searchAndRows(widget.page());
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->rowCount(), 3);
        QWidget* oldest = rows->builtRow(2);
        ASSERT_NE(oldest, nullptr);
        // Searching "alpha" drops "beta". The widget of "alpha one" must be reused one row higher,
        // not rebuilt.
        QTest::keyClicks(search, "alpha");
        QApplication::processEvents();
        ASSERT_EQ(rows->rowCount(), 2);
        EXPECT_EQ(rows->builtRow(1), oldest) << "kept, one place up";
        auto* copy = rows->builtRow(1)->findChild<QToolButton*>();
        ASSERT_NE(copy, nullptr);
        // Clicking the kept row's copy button must copy its own entry. The pasteboard text ends
        // with "alpha one" on both pages.
        QTest::mouseClick(copy, Qt::LeftButton);
        // History copies the text; Error Logs the details, the text last.
        const std::string copied = rig.pasteboard.string(Pasteboard::typeString).value_or("");
        EXPECT_TRUE(copied.ends_with("alpha one")) << copied;
        search->clear();
        QTest::keyClick(search, Qt::Key_Backspace);
    }
}

}  // namespace
}  // namespace qm
