// The suggestions and the AI prompt's card as the input method's popup, on
// the stand-in desktop's keyboard: the popups the panel asks for are
// recorded, and the application in front records every key that reached it.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/linux/gnome/IBusSuggestionPanel.h"
#include "base/Text.h"
#include "capture/CaptureNotifications.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "platform/storage/UserDefaults.h"
#include "suggestions/AIPromptCard.h"
#include "suggestions/SuggestionNotifications.h"
#include "suggestions/SuggestionShortcutText.h"

namespace qm {
namespace {

// Builds a chip with a title and an optional detail, which the panel draws after an em dash on the
// same row.
SuggestionModel suggestion(std::string title, std::optional<std::string> body = std::nullopt)
{
    SuggestionModel model;
    model.title = std::move(title);
    model.body = std::move(body);
    return model;
}

// A comparable copy of one IBusCaretPopup with its text converted by text::toUtf8, so a whole
// popup can be checked in one EXPECT_EQ and printed in full on failure.
struct Drawn {
    std::string line;
    std::vector<std::string> rows;
    std::optional<std::size_t> selectedRow;
    std::vector<std::string> labels;
    friend bool operator==(const Drawn&, const Drawn&) = default;
};

// Fixture wiring IBusSuggestionPanel to a StandInDesktop. Members are built in declaration order,
// so editor, prompts, streams and popups exist before panel, whose construction calls services()
// and takes the popup callback.
class IBusSuggestionPanelTest : public ::testing::Test {
protected:
    IBusSuggestionPanelTest()
    {
        // The editor is activated so it is the application in front. Its handler keeps only
        // key-down events, and every test reads keysToEditor to tell which keys the panel let
        // through.
        editor.activate();
        editor.setKeyHandler([this](const KeyEvent& event) {
            if (event.type() == KeyEventType::keyDown) {
                keysToEditor.push_back(event);
            }
        });
        // Records each text posted for insertion. A note without the text key is recorded as "<no
        // text>", so a missing key still shows up in the comparison.
        insertObserver = center.addObserver(
            SuggestionNotifications::insertAIText, nullptr, [this](const Notification& note) {
                inserted.push_back(note.userInfo.get<std::string>(SuggestionNotifications::insertAITextKey)
                                       .value_or("<no text>"));
            });
    }
    // Pairs with the addObserver in the constructor, so no callback into this fixture outlives it.
    ~IBusSuggestionPanelTest() override { center.removeObserver(insertObserver); }

    // stream answers nothing by itself: it keeps the prompt and the handler. The test later plays
    // the answer by calling onChunk and onEnd, then running the loop.
    AIPromptServices services()
    {
        return {
            .providerName = [] { return std::string("ollama"); },
            .modelName = [] { return std::string("llama3.2"); },
            .selectedText = [] { return std::optional<std::string>(); },
            .stream =
                [this](const std::string& prompt, const AIActionType&, int, const CancellationToken&,
                       AIStreamHandler handler) {
                    prompts.push_back(prompt);
                    streams.push_back(std::move(handler));
                },
        };
    }

    // What the popup shows now; nothing when hidden or never drawn.
    std::optional<Drawn> shown() const
    {
        // popups keeps every request in order, and a nullopt entry means hidden, so only the last
        // entry is what the popup shows now.
        if (popups.empty() || !popups.back()) {
            return std::nullopt;
        }
        const IBusCaretPopup& popup = *popups.back();
        Drawn drawn{text::toUtf8(popup.line), {}, popup.selectedRow, {}};
        for (const auto& row : popup.rows) {
            drawn.rows.push_back(text::toUtf8(row));
        }
        for (const auto& label : popup.labels) {
            drawn.labels.push_back(text::toUtf8(label));
        }
        return drawn;
    }

    // What a desktop without a popup shows in the field instead, now.
    std::string inField() const
    {
        // Empty both when hidden and when the last popup carries no in-field text.
        return popups.empty() || !popups.back() ? std::string() : text::toUtf8(popups.back()->inField);
    }

    void press(const char* chord)
    {
        desktop.keyboard().press(chord);
        // Every key is followed by runUntilIdle, so the panel's queued reaction has run before the
        // test looks.
        loop.runUntilIdle();
    }
    void type(const char* text)
    {
        desktop.keyboard().type(text);
        loop.runUntilIdle();
    }
    // The AI prompt opened as the event tap opens it.
    void summonPrompt()
    {
        // The order matters. The notification opens the prompt, then an empty chip list is set and
        // shown at a caret rectangle. The second test shows that the same empty list, shown
        // without the notification, draws nothing.
        center.post(CaptureNotifications::triggerAIQuickActions);
        panel.setSuggestions({}, 0, [](int) {});
        panel.show(Rect(10, 10, 2, 18));
        loop.runUntilIdle();
    }

    SimClock clock;
    SimMainLoop loop{clock};
    NotificationCenter center;
    UserDefaults defaults{""};
    StandInDesktop desktop{loop};
    SimApplication editor = desktop.addApplication("com.example.editor", "Editor");
    std::vector<KeyEvent> keysToEditor;
    std::vector<std::string> inserted;
    std::vector<std::string> prompts;
    std::vector<AIStreamHandler> streams;
    NotificationCenter::ObserverToken insertObserver;
    std::vector<std::optional<IBusCaretPopup>> popups;
    // Each popup the panel asks for, or its removal as nullopt, is appended to popups.
    IBusSuggestionPanel panel{
        loop,
        center,
        defaults,
        services(),
        desktop.eventTaps(),
        desktop.syntheticEvents(),
        [this](std::optional<IBusCaretPopup> popup) { popups.push_back(std::move(popup)); }};
};

TEST_F(IBusSuggestionPanelTest, ChipsAreRowsLabelledWithTheirPickShortcutAndPickedByArrowsAndReturn)
{
    std::vector<int> picked;
    // Eighty characters of detail after two leading spaces come out trimmed and cut to 60
    // characters plus an ellipsis: "Notes — " + 60 x's + "…". The first chip's body keeps only the
    // text before its newline.
    const std::string longDetail(80, 'x');
    panel.setSuggestions({suggestion("Ana Lima", std::string("ana@example.com\nsecond line")),
                          suggestion("Invoice.pdf"), suggestion("Notes", "  " + longDetail)},
                         1, [&](int index) { picked.push_back(index); });
    // setSuggestions alone draws nothing; the popup comes with show.
    EXPECT_TRUE(popups.empty()) << "set, not shown yet";

    panel.show(Rect(10, 10, 2, 18));
    // Each label is the configured modifier text followed by the row's 1-based number.
    const std::string modifiers = SuggestionShortcutText::modifierText(defaults);
    EXPECT_EQ(shown(), (Drawn{"",
                              {"Ana Lima \u2014 ana@example.com", "Invoice.pdf",
                               "Notes \u2014 " + std::string(60, 'x') + "\u2026"},
                              1,
                              {modifiers + "1", modifiers + "2", modifiers + "3"}}));

    // The arrows move the mark, wrapping; Return picks the marked chip. None reaches the field.
    press("Down");
    // Starting from row 1 of 3: Down gives 2, Down again wraps to 0, Up wraps back to 2, and Up
    // gives 1.
    EXPECT_EQ(shown()->selectedRow, 2u);
    press("Down");
    EXPECT_EQ(shown()->selectedRow, 0u);
    press("Up");
    press("Up");
    EXPECT_EQ(shown()->selectedRow, 1u);
    // Return hands the marked index 1 to the pick callback, and none of the five keys so far
    // reached the editor.
    press("Return");
    EXPECT_EQ(picked, std::vector<int>{1});
    EXPECT_TRUE(keysToEditor.empty());
    // Any other key goes on to the field.
    type("a");
    // A key the panel does not use arrives in the editor as a key-down with its text.
    ASSERT_EQ(keysToEditor.size(), 1u);
    EXPECT_EQ(keysToEditor[0].text(), "a");

    panel.hide();
    EXPECT_FALSE(shown());
    press("Down");
    // After hide the panel no longer takes the arrows, so Down is the editor's second key.
    EXPECT_EQ(keysToEditor.size(), 2u) << "hidden: the arrows are the field's";
}

TEST_F(IBusSuggestionPanelTest, TheAICardTakesEveryKeyFromPromptToInsertedAnswer)
{
    // Shown with no list before the prompt opened: nothing, not an empty popup.
    panel.setSuggestions({}, 0, [](int) {});
    // With no chips and no prompt open, show asks for no popup at all.
    panel.show(Rect(10, 10, 2, 18));
    EXPECT_FALSE(shown());
    panel.hide();

    summonPrompt();
    ASSERT_TRUE(shown());
    // The card's line is a header with the provider name in capitals and the model name, then the
    // placeholder while nothing is typed. The last row is the generate hint.
    EXPECT_EQ(shown()->line,
              "\u2726 OLLAMA \u2022 llama3.2 \u25B8 " + std::string(AIPromptCard::placeholder));
    EXPECT_EQ(shown()->rows.back(), AIPromptCard::generateHint);
    EXPECT_EQ(inField(), "") << "the prompt line shows in the field";

    type("fix thiss");
    press("Delete");
    press("Right");
    // Typing "fix thiss", then Delete and Right, leaves "fix this" with the caret mark U+2581 at
    // its end, all kept on the card.
    EXPECT_EQ(shown()->line, "\u2726 OLLAMA \u2022 llama3.2 \u25B8 fix this\u2581");
    const auto actions = AIActionItem::quickActions();
    ASSERT_GE(actions.size(), 2u);
    // The first row lists the quick actions in brackets; the check uses the second one's label.
    EXPECT_NE(shown()->rows.front().find("[" + actions[1].label + "]"), std::string::npos)
        << shown()->rows.front();
    EXPECT_FALSE(shown()->selectedRow) << "no row is picked on the card";

    press("Return");
    // Return starts exactly one stream, and the answer arrives only when the test calls its
    // handler.
    ASSERT_EQ(streams.size(), 1u);
    streams[0].onChunk("Fixed, ");
    loop.runUntilIdle();
    // The chunk "Fixed, " shows in row 1 without its trailing space. While it streams, the
    // in-field text adds the star in front and an ellipsis after.
    EXPECT_EQ(shown()->rows.at(1), "Fixed,");
    EXPECT_EQ(inField(), "\u2726 Fixed,\u2026");
    // Return while it streams inserts nothing.
    press("Return");
    // Return while generating neither inserts anything nor reaches the editor.
    EXPECT_TRUE(inserted.empty());
    streams[0].onChunk("this.");
    streams[0].onEnd(std::nullopt);
    loop.runUntilIdle();
    // After onEnd with no error, the two chunks join as "Fixed, this." and the last row becomes
    // the insert hint. The in-field text repeats that hint after an em dash.
    EXPECT_EQ(shown()->rows.at(1), "Fixed, this.");
    EXPECT_EQ(shown()->rows.back(), AIPromptCard::insertHint);
    EXPECT_EQ(inField(), "\u2726 Fixed, this. \u2014 " + std::string(AIPromptCard::insertHint));

    press("Return");
    // Return now posts the answer as the insert notification, recorded once.
    EXPECT_EQ(inserted, std::vector<std::string>{"Fixed, this."});
    EXPECT_TRUE(keysToEditor.empty()) << "no key typed on the card reached the field";

    // Once the card is gone the keys are the field's again, the first one too.
    type("ok");
    // Both keys of "ok" reach the editor, so the key right after the insert is not swallowed.
    EXPECT_EQ(keysToEditor.size(), 2u);
}

TEST_F(IBusSuggestionPanelTest, EscapeCancelsTheCardAndTheKeysGoBackToTheField)
{
    bool cancelled = false;
    // Records whether Escape posts the cancel notification.
    const auto observer = center.addObserver(CaptureNotifications::cancelAIPrompt, nullptr,
                                             [&](const Notification&) { cancelled = true; });
    summonPrompt();
    type("abc");
    press("Escape");
    EXPECT_TRUE(cancelled);
    // Escape and the typed "abc" all stayed on the card.
    EXPECT_TRUE(keysToEditor.empty());
    panel.hide();  // as the suggestions do on the cancel
    type("z");
    // Once hidden, the card no longer holds the keys, and "z" reaches the editor.
    EXPECT_EQ(keysToEditor.size(), 1u);
    center.removeObserver(observer);
}

}  // namespace
}  // namespace qm
