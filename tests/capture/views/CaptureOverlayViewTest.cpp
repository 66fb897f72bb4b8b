/*
 * Builds a CaptureOverlayView on the rig's router after a capture was opened directly. It then
 * checks the view model and the shown texts for note, calculator, Slack-picker and folder targets.
 * It also checks how typing and keys in the message field reach the router's capture mode. The
 * view follows the router: state set on capture mode from outside is redrawn without the view
 * being asked.
 */
#include "capture/views/CaptureOverlayView.h"

#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "capture/views/CaptureTextEdit.h"
#include "capture/views/OverlayRig.h"

namespace qm::test {
namespace {

using HeaderKind = CaptureOverlayViewModel::Header::Kind;
using Icon = CaptureOverlayViewModel::PickerRow::Icon;

// The overlay's content widget on the router of a real capture: what it
// shows for each kind of capture, and what typing in it does to the router.
class CaptureOverlayViewTest : public OverlayRig {
protected:
    // Each call makes a fresh view, and assigning it destroys the one before, which the folder
    // cases rely on when they show a view per case; every test here opens its capture before
    // calling it.
    void showView(const std::string& targetName)
    {
        view = std::make_unique<CaptureOverlayView>(loop, *router, center, defaults);
        view->setTargetName(targetName);
        view->resize(340, 200);
        view->show();
        settle();
    }

    void type(const std::string& text)
    {
        // keyClicks sends one key event per character through Qt, so the router sees each edit as
        // it would be typed rather than one replacement of the whole text.
        QTest::keyClicks(&view->messageField(), QString::fromStdString(text));
        settle();
    }

    std::unique_ptr<CaptureOverlayView> view;
};

TEST_F(CaptureOverlayViewTest, NoteCaptureShowsItsBannerPlaceholderAndTypedText)
{
    openDirectly(note);
    showView("note");

    const auto& model = view->model();
    ASSERT_TRUE(model.header);
    EXPECT_EQ(model.header->kind, HeaderKind::banner);
    // The banner title, the destination line and the placeholder are all among the shown texts
    // while the field is still empty.
    EXPECT_TRUE(shows(*view, "QUICK CAPTURE"));
    EXPECT_TRUE(shows(*view, "Appends to ~/Documents/Quillmarker/Quick Capture.md"));
    EXPECT_TRUE(shows(*view, "buy milk on the way home"));
    EXPECT_FALSE(model.calcResultLine);
    EXPECT_TRUE(model.pickerRows.empty());
    // The field took the keyboard on the turn after it was shown: once the
    // window is active, the field is what has the focus in it.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), &view->messageField());

    // Once there is typed text, the model drops the placeholder and its text is no longer shown.
    type("call mom");
    EXPECT_EQ(router->captureMode().messageInput(), "call mom");
    EXPECT_FALSE(view->model().placeholder);
    EXPECT_FALSE(shows(*view, "buy milk on the way home"));
    EXPECT_EQ(view->messageField().toPlainText().toStdString(), "call mom");

    // A state change made elsewhere is drawn without being asked.
    router->captureMode().setMessageInput("");
    EXPECT_TRUE(view->messageField().toPlainText().isEmpty());
    EXPECT_TRUE(shows(*view, "buy milk on the way home"));
}

TEST_F(CaptureOverlayViewTest, CalcCaptureShowsItsLivePreviewWhileTyping)
{
    openDirectly(calc);
    showView("calc");
    EXPECT_TRUE(shows(*view, "QUICK CALCULATOR"));
    EXPECT_FALSE(view->model().calcResultLine);

    std::vector<std::string> sizeRequests;
    // The observer records the router's input at every size request, so the last entry being the
    // full "2+3*4" proves the refit was asked for after the router had the edit.
    center.addObserver("UpdateCapturePanelSize", nullptr, [&](const Notification&) {
        sizeRequests.push_back(router->captureMode().messageInput());
    });
    type("2+3*4");
    ASSERT_TRUE(view->model().calcResultLine);
    // 2+3*4 gives 14 because the multiplication is done first; taken left to right it would be 20.
    EXPECT_EQ(*view->model().calcResultLine, "= 14");
    EXPECT_TRUE(shows(*view, "= 14"));
    // Each edit asks for a refit after the router handled it.
    ASSERT_FALSE(sizeRequests.empty());
    EXPECT_EQ(sizeRequests.back(), "2+3*4");

    // Clearing the input is followed by handleMessageInputChange so the preview is worked out
    // again for the empty line before the view is checked.
    router->captureMode().setMessageInput("");
    router->captureMode().handleMessageInputChange("");
    settle();
    EXPECT_FALSE(view->model().calcResultLine);
    EXPECT_FALSE(shows(*view, "= 14"));
}

TEST_F(CaptureOverlayViewTest, SlackPickerBeforeAndAfterTheChoice)
{
    openDirectly(pick);
    showView("slack");

    // Before: the picker heading, the filtering placeholder, five of seven rows.
    ASSERT_TRUE(view->model().header);
    EXPECT_EQ(view->model().header->title, "SLACK TARGET SELECTION");
    EXPECT_TRUE(shows(*view, "Filter target by typing (#channel or @user)..."));
    // The pick target has seven rows but the model lists five, so #releases is not shown at first.
    ASSERT_EQ(view->model().pickerRows.size(), 5u);
    EXPECT_EQ(view->model().pickerRows[0].icon, Icon::channel);
    EXPECT_EQ(view->model().pickerRows[1].icon, Icon::person);
    EXPECT_EQ(view->model().pickerRows[3].icon, Icon::other);
    EXPECT_TRUE(view->model().pickerRows[0].selected);
    EXPECT_TRUE(shows(*view, "#general"));
    EXPECT_TRUE(shows(*view, "#random"));
    EXPECT_FALSE(shows(*view, "#releases"));
    EXPECT_TRUE(shows(*view, "\u21B5 select"));

    // Typing filters; Down moves the highlight; Return confirms.
    type("es");
    ASSERT_EQ(router->captureMode().pickerOptions().size(), 3u);
    EXPECT_EQ(view->model().pickerRows.size(), 3u);
    EXPECT_FALSE(shows(*view, "#general"));
    // Down then Up twice is one step up in all: from the first filtered row that wraps to the
    // third, #releases, and the next Down wraps back to the first, #design.
    QTest::keyClick(&view->messageField(), Qt::Key_Down);
    QTest::keyClick(&view->messageField(), Qt::Key_Up);
    QTest::keyClick(&view->messageField(), Qt::Key_Up);
    settle();
    EXPECT_EQ(router->captureMode().selectedOption(), (PickerOption{"C4", "#releases"}));
    EXPECT_TRUE(view->model().pickerRows[2].selected);
    QTest::keyClick(&view->messageField(), Qt::Key_Down);
    settle();
    EXPECT_EQ(router->captureMode().selectedOption(), (PickerOption{"C2", "#design"}));
    // Return on an unconfirmed picker confirms the highlighted row instead of sending, and the
    // view switches to the confirmed-target header.
    QTest::keyClick(&view->messageField(), Qt::Key_Return);
    settle();

    // After: the "TO" badge with the conversation, no list, the message placeholder.
    EXPECT_TRUE(router->captureMode().isTargetConfirmed());
    ASSERT_TRUE(view->model().header);
    EXPECT_EQ(view->model().header->kind, HeaderKind::confirmedTarget);
    EXPECT_TRUE(shows(*view, "TO"));
    EXPECT_TRUE(shows(*view, "#design"));
    EXPECT_TRUE(shows(*view, "esc to undo"));
    EXPECT_TRUE(view->model().pickerRows.empty());
    EXPECT_FALSE(shows(*view, "#general"));
    EXPECT_TRUE(shows(*view, "deployment is live!"));
    EXPECT_TRUE(view->messageField().toPlainText().isEmpty());

    // Esc goes back to the picker, reloaded with its first row highlighted.
    type("ship it");
    // Esc after confirming clears the typed line and reloads the options in the background, so the
    // test waits until all seven are back before checking the view.
    QTest::keyClick(&view->messageField(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return router->captureMode().pickerOptions().size() == 7; }));
    settle();
    EXPECT_FALSE(router->captureMode().isTargetConfirmed());
    EXPECT_TRUE(router->captureMode().isCaptureModeActive());
    EXPECT_EQ(router->captureMode().messageInput(), "");
    EXPECT_EQ(view->model().header->title, "SLACK TARGET SELECTION");
    EXPECT_EQ(view->model().pickerRows.size(), 5u);
    EXPECT_TRUE(view->model().pickerRows[0].selected);
}

TEST_F(CaptureOverlayViewTest, FolderTargetsWithoutTheirFolderShowOnlyTheError)
{
    // One case per folder setting: missing, empty, whitespace only, or a real path, with the error
    // the view must show or none.
    struct Case {
        std::shared_ptr<ScriptedTarget> target;
        const char* key;
        std::optional<std::string> value;
        std::optional<std::string> error;
    };
    const std::string obsidianError =
        "Obsidian Vault Absolute Path is empty. Please configure it in Settings first.";
    const std::string logseqError =
        "Logseq Graph Absolute Path is empty. Please configure it in Settings first.";
    // A path with spaces around it still counts as set; only missing, empty or whitespace-only
    // values give the error.
    const std::vector<Case> cases{
        {obsidian, "obsidianVaultPath", std::nullopt, obsidianError},
        {obsidian, "obsidianVaultPath", "", obsidianError},
        {obsidian, "obsidianVaultPath", " \n\t ", obsidianError},
        {obsidian, "obsidianVaultPath", "  /vault  ", std::nullopt},
        {logseq, "logseqGraphPath", "\n", logseqError},
        {logseq, "logseqGraphPath", "/graph", std::nullopt},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.target->commandName() + " with " +
                     (one.value ? "\"" + *one.value + "\"" : "no value"));
        // Both keys are removed each round so a value set for one case does not carry into the
        // next.
        defaults.removeObjectForKey("obsidianVaultPath");
        defaults.removeObjectForKey("logseqGraphPath");
        if (one.value) {
            defaults.set(one.key, DefaultsValue(*one.value));
        }
        openDirectly(one.target);
        showView(one.target->commandName());
        EXPECT_EQ(view->model().configErrorMessage, one.error);
        if (one.error) {
            // With the error, its message is the only visible text and the message field is
            // hidden, so nothing can be typed.
            EXPECT_EQ(visibleTexts(*view), std::vector<std::string>{*one.error});
            EXPECT_FALSE(view->messageField().isVisibleTo(view.get()));
        } else {
            EXPECT_TRUE(view->messageField().isVisibleTo(view.get()));
            EXPECT_TRUE(view->model().header.has_value());
        }
        // Each case closes its capture so the next openDirectly starts from no open capture.
        router->captureMode().cancel();
        settle();
    }
}

TEST_F(CaptureOverlayViewTest, UserTextIsNeverReadAsRichText)
{
    // A row name holding HTML tags must show the tags as written, so every label in the view must
    // use plain text format.
    pick->setRows({{"C1", "<b>#bold</b>"}, {"C2", "#plain"}});
    openDirectly(pick);
    showView("slack");
    const auto labels = view->findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_TRUE(shows(*view, "<b>#bold</b>"));
}

}  // namespace
}  // namespace qm::test
