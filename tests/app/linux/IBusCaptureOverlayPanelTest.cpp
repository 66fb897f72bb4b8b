#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/linux/gnome/IBusCaptureOverlayPanel.h"
#include "base/Text.h"
#include "capture/CaptureModeRig.h"
#include "capture/CaptureTriggerTransition.h"
#include "capture/EventTapManager.h"
#include "platform/runtime/ThreadName.h"
#include "platform/workspace/Workspace.h"

namespace qm::test {
namespace {

// The stand-in workspace on a desktop that never gives this program the
// keyboard, as GNOME on Wayland: activating this program changes nothing, so
// the keys the taps let through keep going to the host field.
class FieldKeepsKeyboard final : public Workspace {
public:
    explicit FieldKeepsKeyboard(Workspace& inner) : inner_(inner) {}

    NotificationCenter& notificationCenter() override { return inner_.notificationCenter(); }
    std::vector<RunningApplication> runningApplications() const override
    {
        return inner_.runningApplications();
    }
    std::optional<RunningApplication> frontmostApplication() const override
    {
        return inner_.frontmostApplication();
    }
    std::optional<std::int32_t> frontmostProcessIdentifier() const override
    {
        return inner_.frontmostProcessIdentifier();
    }
    RunningApplication currentApplication() const override { return inner_.currentApplication(); }
    bool activate(std::int32_t processIdentifier) override
    {
        return processIdentifier == inner_.currentApplication().processIdentifier
                   ? true
                   : inner_.activate(processIdentifier);
    }
    bool openURL(std::string_view url) override { return inner_.openURL(url); }
    bool openFile(std::string_view path) override { return inner_.openFile(path); }
    void activateFileViewerSelecting(const std::vector<std::string>& paths) override
    {
        inner_.activateFileViewerSelecting(paths);
    }

private:
    Workspace& inner_;
};

// A whole capture typed into another application's field on the stand-in
// desktop, as on GNOME Wayland: the real event tap first, the popup overlay's
// tap after it, the field in front all along, and the popups the overlay
// asks the input method to draw recorded.
class IBusCaptureOverlayPanelTest : public CaptureModeRig {
protected:
    static constexpr const char* kHost = "h\u00E9llo \U0001F44D ";

    IBusCaptureOverlayPanelTest() : CaptureModeRig(Deferred{}), keepsKeyboard(desktop.workspace())
    {
        tap.reset();  // the rig's own stand-in for the event tap
        composeOnPopup();
        field = addField(kHost);
        field.focus();
        app().eventTapManager().lifecycle().start();
        EXPECT_TRUE(waitFor([&] { return app().eventTapManager().lifecycle().eventTap() != nullptr; }));
    }

    ~IBusCaptureOverlayPanelTest() override { destroyApp(); }

    void composeOnPopup()
    {
        PlatformBundle bundle = stage.bundle();
        bundle.accessibility = *accessibility;
        bundle.focusedField = focusedField;
        bundle.syntheticEvents = poster;
        bundle.workspace = keepsKeyboard;
        AppComposition::Options composed = options();
        composed.makeTargets = [this](const StandardCaptureTargets::Services& services) {
            note = std::make_shared<LocalNoteTarget>(services.clock, services.landing);
            return CaptureTargetRegistry(
                {note, std::make_shared<CalcTarget>(services.pasteboard, services.landing), pick, obsidian});
        };
        composed.showHUD = [this](const std::string& message, const std::optional<std::string>& image) {
            hud.push_back({message, image});
        };
        composed.backgroundThreads = 2;
        composed.makeOverlayPanel = [this](CaptureRouterController& controller) {
            auto made = std::make_shared<IBusCaptureOverlayPanel>(
                loop, controller, center, defaults, desktop.eventTaps(), desktop.eventTaps(),
                [this](std::optional<IBusCaretPopup> popup) { popups.push_back(std::move(popup)); },
                [this](std::function<void()> left) { fieldLeft = std::move(left); });
            if (panelMade) {
                panelMade();
            }
            return made;
        };
        router = &stage.compose(std::move(bundle), std::move(composed)).captureRouter();
        desktop.ownApplication().setKeyHandler([this](const KeyEvent& event) {
            std::lock_guard lock(keysMutex);
            keysToThisProgram.push_back(event);
        });
        routerInUse.store(router);
    }

    // Types the trigger and its Space in the field and waits for capture
    // mode; then lets the event tap's wait for the overlay pass, after which
    // it lets the keys go on towards the field.
    void openOnPopup(const std::string& command)
    {
        desktop.keyboard().type("//" + command);
        desktop.keyboard().press("space");
        ASSERT_TRUE(waitFor([&] { return router->captureMode().isCaptureModeActive(); }));
        loop.advance(CaptureTriggerTransition::overlayKeyboardWait);
    }

    // The line of the last popup drawn; nothing when it is hidden.
    std::optional<std::string> shownLine() const
    {
        if (popups.empty() || !popups.back()) {
            return std::nullopt;
        }
        return text::toUtf8(popups.back()->line);
    }
    std::vector<std::string> shownRows() const
    {
        std::vector<std::string> rows;
        if (!popups.empty() && popups.back()) {
            for (const auto& row : popups.back()->rows) {
                rows.push_back(text::toUtf8(row));
            }
        }
        return rows;
    }
    std::optional<std::size_t> shownSelection() const
    {
        return popups.empty() || !popups.back() ? std::nullopt : popups.back()->selectedRow;
    }
    bool everShowedLine(const std::string& line) const
    {
        for (const auto& popup : popups) {
            if (popup && text::toUtf8(popup->line) == line) {
                return true;
            }
        }
        return false;
    }

    std::string noteText() const
    {
        std::ifstream file(noteFile());
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    std::size_t keysThatReachedThisProgram()
    {
        std::lock_guard lock(keysMutex);
        return keysToThisProgram.size();
    }

    FieldKeepsKeyboard keepsKeyboard;
    std::shared_ptr<ScriptedTarget> obsidian = std::make_shared<ScriptedTarget>("obsidian");
    std::vector<std::optional<IBusCaretPopup>> popups;
    std::function<void()> panelMade;
    // What the keyboard runs when the field loses the keyboard.
    std::function<void()> fieldLeft;
    std::mutex keysMutex;
    std::vector<KeyEvent> keysToThisProgram;
};

TEST_F(IBusCaptureOverlayPanelTest, LineTypedInTheFieldLandsInTheNoteAndTheFieldKeepsNone)
{
    openOnPopup("note");
    typeInOverlay("buy milk");

    EXPECT_EQ(shownLine(), "note \u25B8 buy milk\u2581");
    EXPECT_EQ(shownRows(), (std::vector<std::string>{
                               "QUICK CAPTURE \u00B7 Appends to ~/Documents/Quillmarker/Quick Capture.md"}));
    EXPECT_EQ(router->captureMode().messageInput(), "buy milk");
    EXPECT_EQ(field.value(), kHost);

    pressInOverlay("return");
    ASSERT_TRUE(waitFor([&] { return historyEntries().size() == 1; }));
    EXPECT_EQ(historyEntries().front().text, "buy milk");
    EXPECT_NE(noteText().find("buy milk"), std::string::npos) << noteText();
    EXPECT_EQ(field.value(), kHost);
    EXPECT_TRUE(editor.isFrontmost());
    EXPECT_EQ(keysThatReachedThisProgram(), 0u);

    // The header showed while the trigger went, before any key was taken;
    // the popup is hidden once the capture is over.
    ASSERT_FALSE(popups.empty());
    ASSERT_TRUE(popups.front());
    EXPECT_EQ(text::toUtf8(popups.front()->line), "note \u25B8 \u2581");
    EXPECT_FALSE(popups.back());
}

TEST_F(IBusCaptureOverlayPanelTest, DeleteTakesTheLastCharacterOff)
{
    struct Case {
        const char* typed;
        int deletes;
        const char* message;
    };
    const Case cases[] = {
        {"buy milkk", 1, "buy milk"},
        // An emoji is two UTF-16 units: both go.
        {"milk \U0001F95B", 1, "milk "},
        // Past the start there is nothing left to take.
        {"ab", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        openOnPopup("note");
        typeInOverlay(c.typed);
        for (int i = 0; i < c.deletes; ++i) {
            pressInOverlay("delete");
        }
        EXPECT_EQ(router->captureMode().messageInput(), c.message);
        EXPECT_EQ(shownLine(), std::string("note \u25B8 ") + c.message + "\u2581");
        EXPECT_EQ(field.value(), kHost);
        pressInOverlay("escape");
        ASSERT_TRUE(waitFor([&] { return !router->captureMode().isCaptureModeActive(); }));
    }
}

TEST_F(IBusCaptureOverlayPanelTest, EscapeCancelsHidesThePopupAndGivesTheKeysBack)
{
    openOnPopup("note");
    typeInOverlay("never mind");
    pressInOverlay("escape");

    ASSERT_TRUE(waitFor([&] { return !router->captureMode().isCaptureModeActive(); }));
    drainBackground();
    EXPECT_TRUE(historyEntries().empty());
    EXPECT_EQ(noteText(), "");
    ASSERT_FALSE(popups.empty());
    EXPECT_FALSE(popups.back());
    EXPECT_EQ(field.value(), kHost);

    // Outside a capture every key goes on to the field.
    desktop.keyboard().type("ok");
    loop.runUntilIdle();
    EXPECT_EQ(field.value(), std::string(kHost) + "ok");
}

// Keys typed right after the key that ends the capture, before the main
// thread has handled that one: they are the field's, in the order typed,
// and the keys typed after them come after them. Also when the capture
// ends within the event tap's first moments, while it still keeps the keys
// for an overlay that may not hold the keyboard yet.
TEST_F(IBusCaptureOverlayPanelTest, KeysTypedRightAfterTheCaptureEndsReachTheFieldInOrder)
{
    for (const bool early : {false, true}) {
        for (const char* ending : {"escape", "return"}) {
            SCOPED_TRACE(std::string(ending) + (early ? " in the first moments" : ""));
            const std::string before = field.value();
            if (early) {
                desktop.keyboard().type("//note");
                desktop.keyboard().press("space");
                ASSERT_TRUE(waitFor([&] { return router->captureMode().isCaptureModeActive(); }));
            } else {
                openOnPopup("note");
            }
            typeInOverlay("x");
            desktop.keyboard().press(ending);
            desktop.keyboard().type("ok");
            loop.runUntilIdle();
            ASSERT_FALSE(router->captureMode().isCaptureModeActive());
            desktop.keyboard().type("!");
            loop.runUntilIdle();
            EXPECT_EQ(field.value(), before + "ok!");
            drainBackground();
        }
    }
}

// The field the capture was typed in lost the keyboard (its window closed):
// the capture ends, with nothing sent, whether it was open or still opening,
// and the keys typed from then on go where the person types. A capture still
// opening may have taken the trigger out already, or leave it in place as
// when the keyboard goes to another window.
TEST_F(IBusCaptureOverlayPanelTest, CaptureEndsWhenItsFieldLosesTheKeyboard)
{
    for (const bool opened : {true, false}) {
        SCOPED_TRACE(opened ? "open" : "opening");
        const std::string before = field.value();
        if (opened) {
            openOnPopup("note");
            typeInOverlay("half a thought");
        } else {
            // The removal waits until the person has typed on.
            accessibility->holdReadsOn(
                ThreadName::forLabel(CaptureTriggerTransition::captureTransitionQueueLabel));
            desktop.keyboard().type("//note");
            desktop.keyboard().press("space");
            ASSERT_TRUE(waitFor([&] { return accessibility->readHeld(); }));
        }
        // The panel is made with the first capture.
        ASSERT_TRUE(fieldLeft);
        fieldLeft();
        loop.runUntilIdle();
        ASSERT_FALSE(router->captureMode().isCaptureModeActive());
        ASSERT_FALSE(popups.empty());
        EXPECT_FALSE(popups.back());
        // A capture still opening goes on taking its trigger out after the
        // cancel; the keys the person types on with meanwhile are held until
        // it is out, then reach the field after it.
        desktop.keyboard().type("ok");
        loop.runUntilIdle();
        accessibility->releaseReads();
        drainBackground();
        EXPECT_TRUE(waitFor([&] { return field.value() == before + "ok"; }));
        EXPECT_EQ(field.value(), before + "ok");
        EXPECT_TRUE(historyEntries().empty());
    }
}

// A window's field lost the keyboard while no capture was under way, and the
// main loop, held up, hears of it only once a trigger typed in the next
// window has begun its capture: that capture is not the left field's, and
// opens and lands.
TEST_F(IBusCaptureOverlayPanelTest, AFieldLeftBeforeTheTriggerEndsNoCapture)
{
    // The panel is made with the first capture.
    openOnPopup("note");
    pressInOverlay("escape");
    ASSERT_TRUE(waitFor([&] { return !router->captureMode().isCaptureModeActive(); }));
    drainBackground();
    ASSERT_TRUE(fieldLeft);

    fieldLeft();
    openOnPopup("note");
    typeInOverlay("buy milk");
    ASSERT_TRUE(router->captureMode().isCaptureModeActive());
    pressInOverlay("return");
    ASSERT_TRUE(waitFor([&] { return historyEntries().size() == 1; }));
    EXPECT_EQ(historyEntries().front().text, "buy milk");
    EXPECT_EQ(field.value(), kHost);
}

// Keys typed while the trigger goes, while the event tap still waits for the
// overlay, and afterwards land in the capture in the order typed.
TEST_F(IBusCaptureOverlayPanelTest, KeysTypedAsTheCaptureOpensLandInOrder)
{
    desktop.keyboard().type("//note");
    desktop.keyboard().press("space");
    desktop.keyboard().type("bu");
    ASSERT_TRUE(waitFor([&] { return router->captureMode().isCaptureModeActive(); }));
    typeInOverlay("y m");
    loop.advance(CaptureTriggerTransition::overlayKeyboardWait);
    typeInOverlay("ilk");

    EXPECT_EQ(router->captureMode().messageInput(), "buy milk");
    EXPECT_EQ(shownLine(), "note \u25B8 buy milk\u2581");
    EXPECT_EQ(field.value(), kHost);
}

// The main thread held up between capture mode opening and the overlay's
// show() for longer than the event tap waits for the overlay: the keys typed
// meanwhile must not reach the field either. The field gives no caret on a
// screen (on Wayland, Accessibility knows no screen coordinates), so nothing
// shows ahead of the capture and the overlay is made as it opens.
TEST_F(IBusCaptureOverlayPanelTest, KeysTypedBeforeALateShowLandInTheCapture)
{
    field = addField(kHost, 400, SimTextKind::singleLine, 5000);
    field.focus();
    loop.runUntilIdle();
    panelMade = [this] {
        clock.advance(CaptureTriggerTransition::overlayKeyboardWait * 2);
        desktop.keyboard().type("buy");
    };
    desktop.keyboard().type("//note");
    desktop.keyboard().press("space");
    ASSERT_TRUE(waitFor([&] { return router->captureMode().isCaptureModeActive(); }));
    typeInOverlay(" milk");

    EXPECT_EQ(field.value(), kHost);
    EXPECT_EQ(router->captureMode().messageInput(), "buy milk");
    EXPECT_EQ(shownLine(), "note \u25B8 buy milk\u2581");
}

TEST_F(IBusCaptureOverlayPanelTest, CalculatorShowsItsLiveResultOnTheLine)
{
    openOnPopup("calc");
    typeInOverlay("2+2");

    EXPECT_EQ(shownLine(), "calc \u25B8 2+2\u2581   = 4");
    EXPECT_EQ(field.value(), kHost);
}

TEST_F(IBusCaptureOverlayPanelTest, PickerRowsAreChosenWithTheArrowsAndTab)
{
    const PickerOption general{"C1", "#general"};
    const PickerOption random{"C2", "#random"};
    const PickerOption ana{"U1", "@ana"};
    pick->setRows({general, random, ana});
    openOnPopup("slack");
    drainBackground();

    EXPECT_EQ(shownLine(), "slack \u25B8 \u2581");
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"#general", "#random", "@ana"}));
    EXPECT_EQ(shownSelection(), 0u);

    pressInOverlay("down");
    pressInOverlay("down");
    EXPECT_EQ(shownSelection(), 2u);
    pressInOverlay("up");
    EXPECT_EQ(shownSelection(), 1u);

    pressInOverlay("tab");
    EXPECT_EQ(shownLine(), "slack \u2192 #random \u25B8 \u2581");
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"esc to undo", "deployment is live!"}));

    typeInOverlay("ship it");
    pressInOverlay("return");
    ASSERT_TRUE(waitFor([&] { return pick->script.sent().size() == 1; }));
    EXPECT_EQ(pick->script.sent().front(), (SendScript::Sent{"ship it", random}));
    EXPECT_EQ(field.value(), kHost);
}

// In the capture's first moments, while the event tap still keeps the keys
// for it, a Return that confirms a picker's row leaves the capture open: the
// line typed after it and the Return that sends it are the capture's, and
// the keys after that the field's.
TEST_F(IBusCaptureOverlayPanelTest, ALineTypedAfterTheReturnThatConfirmsARowIsTheCaptures)
{
    const PickerOption general{"C1", "#general"};
    pick->setRows({general});
    desktop.keyboard().type("//slack");
    desktop.keyboard().press("space");
    ASSERT_TRUE(waitFor([&] { return router->captureMode().isCaptureModeActive(); }));
    drainBackground();
    ASSERT_TRUE(router->triggerTransition().isOverlayOpeningThreadSafe());
    pressInOverlay("return");
    ASSERT_TRUE(router->captureMode().isTargetConfirmed());
    typeInOverlay("ship it");
    pressInOverlay("return");
    desktop.keyboard().type("ok");
    loop.runUntilIdle();
    ASSERT_TRUE(waitFor([&] { return pick->script.sent().size() == 1; }));
    EXPECT_EQ(pick->script.sent().front(), (SendScript::Sent{"ship it", general}));
    EXPECT_EQ(field.value(), std::string(kHost) + "ok");
}

TEST_F(IBusCaptureOverlayPanelTest, TypingFiltersThePickerRows)
{
    pick->setRows({{"C1", "#general"}, {"C2", "#random"}, {"U1", "@ana"}});
    openOnPopup("slack");
    drainBackground();
    typeInOverlay("ran");

    EXPECT_EQ(shownLine(), "slack \u25B8 ran\u2581");
    EXPECT_EQ(shownRows(), std::vector<std::string>{"#random"});
    EXPECT_EQ(shownSelection(), 0u);
    EXPECT_EQ(field.value(), kHost);
}

// The vault's setting emptied while its capture is open: the popup shows the
// error in place of the line, and as in the overlay only Esc does anything.
TEST_F(IBusCaptureOverlayPanelTest, ConfigurationErrorLeavesOnlyEscape)
{
    defaults.set("obsidianVaultPath", stage.support.path().string());
    openOnPopup("obsidian");
    typeInOverlay("to");
    defaults.set("obsidianVaultPath", std::string("  "));
    typeInOverlay("do");
    pressInOverlay("return");

    EXPECT_EQ(router->captureMode().messageInput(), "to");
    EXPECT_TRUE(router->captureMode().isCaptureModeActive());
    EXPECT_EQ(shownLine(), "obsidian \u25B8 \u26A0\uFE0F Obsidian Vault Absolute Path is empty. Please "
                           "configure it in Settings first.");
    EXPECT_EQ(field.value(), kHost);

    pressInOverlay("escape");
    EXPECT_FALSE(router->captureMode().isCaptureModeActive());
    EXPECT_TRUE(obsidian->script.sent().empty());
}

// Shortcuts have nothing to work on in the popup: they type nothing and
// reach neither the capture nor the field.
TEST_F(IBusCaptureOverlayPanelTest, ShortcutsTypeNothing)
{
    openOnPopup("note");
    typeInOverlay("milk");
    pressInOverlay("cmd+v");
    pressInOverlay("ctrl+a");

    EXPECT_EQ(router->captureMode().messageInput(), "milk");
    EXPECT_EQ(field.value(), kHost);
}

}  // namespace
}  // namespace qm::test
