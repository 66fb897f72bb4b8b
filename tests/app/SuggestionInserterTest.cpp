// Writing an accepted suggestion into the focused field of another
// application: through Accessibility where the host is native, by synthetic
// keys elsewhere and whenever the edit did not land.

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SuggestionRig.h"
#include "base/Log.h"
#include "base/Text.h"
#include "capture/CaptureNotifications.h"
#include "platform/keyboard/KeyCode.h"
#include "support/TempDir.h"

namespace qm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// How the host field treats Accessibility edits.
enum class Host {
    accepts,
    misplacesCaret,          // takes the edit, then puts the caret at the start
    refuses,                 // refuses every edit
    refusesText,             // selects the typed prefix, refuses the replacement
    refusesTextKeepsPrefix,  // the same, and refuses to move the selection back
    ignoresWrites,           // answers success and changes nothing
};

struct InsertionCase {
    const char* name;
    bool native;
    std::string value;
    // Caret offset in UTF-16 units from the start of value; kEnd leaves it empty, which the test
    // reads as the caret at the end of the text.
    std::optional<std::int64_t> caret;
    std::string prefix;
    std::string action;
    Host host;
    std::string expected;
    int deletes;  // Delete keys we sent
    bool typed;   // whether the text went in by synthetic keys
};

// The rig supplies the desktop, fields, inserter and counters. This fixture adds a way to make a
// host misbehave and a record of the keys the inserter itself synthesised.
class SuggestionInserterTest : public SuggestionRig {
protected:
    void apply(Host host, SimTextField& field)
    {
        switch (host) {
        case Host::accepts:
            break;
        case Host::misplacesCaret:
            field.setMisplacesSelection(true);
            break;
        case Host::refuses:
            field.refuseWrites();
            break;
        case Host::refusesText:
            accessibility->refuseWrites("AXSelectedText");
            break;
        case Host::refusesTextKeepsPrefix:
            accessibility->refuseWrites("AXSelectedText");
            accessibility->refuseWrites("AXSelectedTextRange", AXError::cannotComplete, 1);
            break;
        case Host::ignoresWrites:
            accessibility->ignoreWrites("AXSelectedText");
            accessibility->ignoreWrites("AXSelectedTextRange");
            break;
        }
    }

    // Our key-downs that reached the application: "⌫" for a Delete, else the text.
    std::vector<std::string> ourKeys()
    {
        // Only key-downs marked as ours are kept, so key-ups and the person's own keys never
        // count. Delete becomes "⌫", so tests can count deletions with std::count and compare
        // whole key sequences.
        std::vector<std::string> keys;
        for (const auto& delivery : desktop.eventTaps().deliveries()) {
            if (delivery.event.type() == KeyEventType::keyDown && delivery.event.isOurs()) {
                keys.push_back(delivery.event.keyCode() == KeyCode::deleteKey ? "⌫" : delivery.event.text());
            }
        }
        return keys;
    }
};

// The caret at the end of the text.
constexpr std::optional<std::int64_t> kEnd;

const InsertionCase kCases[] = {
    {"native: the typed letters and a letter after the caret", true, "helx", 3, "hel", "hello", Host::accepts,
     "hello x", 0, false},
    {"native: at the end of the text", true, "I said hel", kEnd, "hel", "hello", Host::accepts,
     "I said hello ", 0, false},
    {"native: inside brackets", true, "f()", 2, "", "x", Host::accepts, "f(x)", 0, false},
    {"native: after a word with nothing typed", true, "say", kEnd, "", "hello", Host::accepts, "say hello ",
     0, false},
    {"native: before punctuation", true, "I said hel.", 10, "hel", "hello", Host::accepts, "I said hello.", 0,
     false},
    {"native: emoji in the word", true, "hi 👋🏽he", kEnd, "👋🏽he", "👋🏽hello", Host::accepts,
     "hi 👋🏽hello ", 0, false},
    {"native: a combining mark in the word", true, "un cafe\u0301", kEnd, "cafe\u0301", "cafe\u0301s",
     Host::accepts, "un cafe\u0301s ", 0, false},
    {"native: the host misplaces the caret", true, "I said hel", kEnd, "hel", "hello", Host::misplacesCaret,
     "I said hello ", 0, false},
    {"native: the host misplaces the caret after emoji", true, "hi 👋🏽he", kEnd, "👋🏽he",
     "👋🏽hello", Host::misplacesCaret, "hi 👋🏽hello ", 0, false},
    {"native: the host refuses", true, "I said hel", kEnd, "hel", "hello", Host::refuses, "I said hello ", 3,
     true},
    {"native: the host refuses, emoji in the word", true, "hi 👋🏽he", kEnd, "👋🏽he",
     "👋🏽hello", Host::refuses, "hi 👋🏽hello ", 3, true},
    {"native: the host refuses the text only", true, "I said hel", kEnd, "hel", "hello", Host::refusesText,
     "I said hello ", 3, true},
    {"native: the prefix stays selected", true, "I said hel", kEnd, "hel", "hello",
     Host::refusesTextKeepsPrefix, "I said hello ", 1, true},
    {"native: the host reports success and does nothing", true, "I said hel", kEnd, "hel", "hello",
     Host::ignoresWrites, "I said hello ", 3, true},
    {"browser: plain word", false, "I said hel", kEnd, "hel", "hello", Host::accepts, "I said hello ", 3,
     true},
    {"browser: emoji in the word", false, "hi 👋🏽he", kEnd, "👋🏽he", "👋🏽hello", Host::accepts,
     "hi 👋🏽hello ", 3, true},
    {"browser: a combining mark in the word", false, "un cafe\u0301", kEnd, "cafe\u0301", "cafe\u0301s",
     Host::accepts, "un cafe\u0301s ", 4, true},
    // A key that reached the field after the word (a suggestion key that got
    // through): Delete keys counted from the word would take the person's text.
    {"browser: the field shows more than the typed word", false, "hello there 1", kEnd, "there", "ALPHA",
     Host::accepts, "hello there 1ALPHA ", 0, true},
    {"browser: a long suggestion", false, "see ", kEnd, "", "https://example.com/a/very/long/path/to/a/page",
     Host::accepts, "see https://example.com/a/very/long/path/to/a/page ", 0, true},
};

TEST_F(SuggestionInserterTest, InsertsOnceIntoFieldsThatAcceptRefuseOrMoveTheSelection)
{
    for (const InsertionCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh host for each case.
        SimApplication app = desktop.addApplication(c.native ? nativeId : browserId, "Host");
        SimTextField field = addField(app);
        app.activate();
        loop.runUntilIdle();
        apply(c.host, field);
        prepare(field, c.value, c.prefix, c.caret);
        // Delivery records from setting up the field are dropped, so ourKeys sees only what this
        // acceptance sent.
        desktop.eventTaps().clearDeliveries();
        // The counters live in the shared defaults and grow across cases, so each case compares
        // against the value read just before it accepts.
        const auto accepted = counter(SuggestionInserter::acceptedCountKey);
        const auto saved = counter(SuggestionInserter::keystrokesSavedKey);

        const Log::Capture log;
        inserter->accept(suggestion(SuggestionType::snippet, c.action));
        loop.runUntilIdle();

        EXPECT_EQ(field.value(), c.expected);
        // Whichever way it went in, the log says how long, not what (a
        // bracket or a letter alone would be found in any line).
        EXPECT_TRUE(c.action.size() < 3 || !log.contains(c.action)) << log.lines().back();
        // What stood after the caret still does; the caret is before it.
        const auto length = [](const std::string& s) {
            return static_cast<std::int64_t>(text::utf16Length(s));
        };
        // Number of UTF-16 units after the caret, which must survive the edit. For "helx" with the
        // caret at 3 this is 1, and the expected caret is 7 - 1 = 6. With kEnd it is 0, and the
        // caret lands at the end of the expected text.
        const std::int64_t after = c.caret ? length(c.value) - *c.caret : 0;
        EXPECT_EQ(field.selectedRange().location,
                  c.host == Host::misplacesCaret ? 0 : length(c.expected) - after);
        const auto keys = ourKeys();
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "⌫"), c.deletes);
        // typed holds exactly when some key other than Delete went out, that is, when the text
        // itself was typed.
        EXPECT_EQ(keys.size() > static_cast<std::size_t>(c.deletes), c.typed);
        EXPECT_EQ(counter(SuggestionInserter::acceptedCountKey), accepted + 1);
        // Keystrokes saved is the grapheme count of the action minus that of the prefix. For
        // example, "hello" over "hel" saves 2, and "👋🏽hello" over "👋🏽he" saves 6 - 3 = 3.
        EXPECT_EQ(
            counter(SuggestionInserter::keystrokesSavedKey),
            saved + static_cast<std::int64_t>(text::graphemeCount(c.action) - text::graphemeCount(c.prefix)));
        EXPECT_EQ(typing->currentWordPrefix(), "");
        EXPECT_FALSE(panel.isShown());

        field.setMisplacesSelection(false);
        field.acceptWrites();
        accessibility->acceptAllWrites();
    }
}

TEST_F(SuggestionInserterTest, ACriticalMistakeAsksFirstAndIgnoringItInsertsAndCountsNothing)
{
    prepare(nativeField, "I saw teh", "teh");
    SuggestionModel warning = suggestion(SuggestionType::mistake, "the", 0, "Typo");
    warning.body = "teh is not a word";

    // The answer is queued before accept, because the alert is shown and answered inside the
    // accept call.
    stage.platform.alerts.answerNextWithButton("Ignore");
    inserter->accept(warning);
    ASSERT_EQ(stage.platform.alerts.shownAlerts().size(), 1u);
    const Alert shown = stage.platform.alerts.shownAlerts().front();
    EXPECT_EQ(shown.messageText, "Mistake Shield Block");
    EXPECT_EQ(shown.alertStyle, Alert::Style::critical);
    EXPECT_EQ(shown.informativeText,
              "Quillmarker detected a critical issue:\n\nTitle: Typo\nDescription: teh is "
              "not a word\n\nWould you like to apply the correction?");
    EXPECT_THAT(shown.buttons, ElementsAre("Apply Correction", "Ignore"));
    EXPECT_EQ(nativeField.value(), "I saw teh");
    EXPECT_EQ(counter(SuggestionInserter::acceptedCountKey), 0);
    EXPECT_EQ(counter(SuggestionInserter::keystrokesSavedKey), 0);
    // counterChanges checks that ignoring writes nothing to the counters at all, not merely that
    // their values stayed put.
    EXPECT_EQ(counterChanges, 0);

    // Accepting the same warning again raises a second alert. That is why two alerts are on record
    // at the end of the test.
    stage.platform.alerts.answerNextWithButton("Apply Correction");
    inserter->accept(warning);
    EXPECT_EQ(nativeField.value(), "I saw the ");
    EXPECT_EQ(counter(SuggestionInserter::acceptedCountKey), 1);
    EXPECT_EQ(counterChanges, 1);

    // Only a mistake warns, whatever the priority of anything else.
    prepare(nativeField, "Dear ", "");
    // A snippet adds no alert, so the count stays at the two the mistake raised.
    inserter->accept(suggestion(SuggestionType::snippet, "team", 0));
    EXPECT_EQ(stage.platform.alerts.shownAlerts().size(), 2u);
    EXPECT_EQ(nativeField.value(), "Dear team ");
}

TEST_F(SuggestionInserterTest, AKnowledgeNoteGoesInAsItsTextOrAsItsPath)
{
    TempDir notes;
    const std::string path = (notes.path() / "Plan.md").string();
    std::ofstream(path) << "Ship on Friday";
    const std::string broken = (notes.path() / "Broken.md").string();
    std::ofstream(broken) << std::string("\xff\xfe", 2);

    struct Case {
        std::optional<std::string> mode;
        std::string note;
        std::string expected;
    };
    // With the mode absent or "content", a readable note goes in as its text. With "path" it goes
    // in as its path. A missing file, the two-byte file written above and a directory each fall
    // back to the path with a trailing space.
    const Case cases[] = {
        {std::nullopt, path, "Ship on Friday "},
        {"content", path, "Ship on Friday "},
        {"path", path, path + " "},
        {std::nullopt, (notes.path() / "Missing.md").string(), (notes.path() / "Missing.md").string() + " "},
        {std::nullopt, broken, broken + " "},
        {std::nullopt, notes.path().string(), notes.path().string() + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note + " / " + c.mode.value_or("absent"));
        if (c.mode) {
            stage.platform.defaults.set(SuggestionInserter::knowledgeInsertModeKey, *c.mode);
        } else {
            // Removing the key keeps an absent-mode case from inheriting the mode the previous
            // iteration set.
            stage.platform.defaults.removeObjectForKey(SuggestionInserter::knowledgeInsertModeKey);
        }
        prepare(nativeField, "", "");
        inserter->accept(suggestion(SuggestionType::knowledge, c.note));
        EXPECT_EQ(nativeField.value(), c.expected);
    }
}

TEST_F(SuggestionInserterTest, TheTapsTypingStateFollowsEachAcceptance)
{
    browser.activate();
    typing->setRecentWords({"one", "two", "three", "four"});
    // The value already ends in a space and the prefix is empty, so "five" goes in after it.
    prepare(browserField, "four ", "");
    inserter->accept(suggestion(SuggestionType::live, "five"));
    // The window holds five recent words: adding "five" fills it, and adding "six" below pushes
    // "one" out.
    EXPECT_THAT(typing->recentWords(), ElementsAre("one", "two", "three", "four", "five"));
    EXPECT_TRUE(typing->lastActionWasSuggestionWithTrailingSpace());

    // The flag is cleared so that the second acceptance must set it again, rather than it being
    // left over from the first.
    typing->setLastActionWasSuggestionWithTrailingSpace(false);
    prepare(browserField, "five si", "si");
    inserter->accept(suggestion(SuggestionType::live, "six"));
    EXPECT_THAT(typing->recentWords(), ElementsAre("two", "three", "four", "five", "six"));
    EXPECT_EQ(typing->currentWordPrefix(), "");
    EXPECT_TRUE(typing->lastActionWasSuggestionWithTrailingSpace());
    EXPECT_EQ(browserField.value(), "five six ");
}

TEST_F(SuggestionInserterTest, AfterASpaceNoSecondSpaceIsTypedAndNoTrailingOneBeforePunctuation)
{
    browser.activate();
    typing->setRecentWords({"hello"});
    prepare(browserField, "hello ", "");
    inserter->accept(suggestion(SuggestionType::live, "world"));
    // The field already ended in a space, so none is typed before "world", only the one after it.
    EXPECT_EQ(browserField.value(), "hello world ");

    typing->setLastActionWasSuggestionWithTrailingSpace(false);
    // 9 is the UTF-16 offset just after "wor", which puts the "!" after the caret. No trailing
    // space goes in before punctuation, and the flag stays false.
    prepare(browserField, "hello wor!", "wor", 9);
    inserter->accept(suggestion(SuggestionType::live, "world"));
    EXPECT_EQ(browserField.value(), "hello world!");
    EXPECT_FALSE(typing->lastActionWasSuggestionWithTrailingSpace());
}

TEST_F(SuggestionInserterTest, WithoutAFocusedFieldTheTextIsTypedWithASpaceAfterIt)
{
    SimApplication agent = desktop.addApplication("com.apple.agent", "Agent");
    // This application shows no focused field, so nothing can be read or edited through it and the
    // inserter falls back to keys.
    agent.activate();
    loop.runUntilIdle();
    desktop.eventTaps().clearDeliveries();
    typing->setCurrentWordPrefix("he");
    inserter->accept(suggestion(SuggestionType::live, "hello"));
    // Two Deletes remove the two letters of the prefix "he" set above. The text and its space then
    // go out as one key-down.
    EXPECT_THAT(ourKeys(), ElementsAre("⌫", "⌫", "hello "));
    EXPECT_EQ(counter(SuggestionInserter::acceptedCountKey), 1);
}

TEST_F(SuggestionInserterTest, TheDisplaysKeysAndClicksAcceptTheSuggestionShown)
{
    // These are the suggestions the fetch below gets back, so the panel shows them in this order.
    answer = {suggestion(SuggestionType::live, "alpha"), suggestion(SuggestionType::live, "beta"),
              suggestion(SuggestionType::live, "gamma")};
    nativeField.setValue("x");
    loop.runUntilIdle();
    typing->setSlidingBuffer("x");
    display->executeFetchAndDisplay(std::nullopt, true);
    loop.runUntilIdle();

    // The field is emptied so each accepted word is appended to a known value.
    prepare(nativeField, "", "");
    // Cycling moves the highlight from alpha to beta, and committing accepts beta.
    display->eventTapManagerDidCycleSuggestion(manager());
    display->eventTapManagerDidCommitActiveSuggestion(manager());
    EXPECT_EQ(nativeField.value(), "beta ");

    // The index counts from 0, so 2 picks gamma.
    display->eventTapManagerDidSelectSuggestionIndex(manager(), 2);
    EXPECT_EQ(nativeField.value(), "beta gamma ");

    ASSERT_TRUE(panel.pick(0));
    EXPECT_EQ(nativeField.value(), "beta gamma alpha ");

    // The digit for a sixth suggestion when three are shown.
    display->eventTapManagerDidSelectSuggestionIndex(manager(), 5);
    display->acceptSuggestionIndex(-1);
    EXPECT_EQ(nativeField.value(), "beta gamma alpha ");
    EXPECT_EQ(counter(SuggestionInserter::acceptedCountKey), 3);
}

}  // namespace
}  // namespace qm::test

namespace qm::test {
namespace {

// A field Accessibility cannot reach, that speaks for itself (the input
// method's on GNOME): its text ends at the caret.
class SpeakingField final : public FocusedField {
public:
    std::u16string text;
    // When removal is set, every removal call returns it and leaves the text alone. Otherwise the
    // outcome depends on whether the text ends with what is removed.
    std::optional<Removal> removal;  // what every removal answers; else as the text says
    bool takesText = true;

    std::optional<std::u16string> textBeforeCaret() override { return text; }
    std::optional<Rect> caretBounds() override { return std::nullopt; }
    std::optional<Rect> frame() override { return std::nullopt; }
    bool isSecret() override { return false; }
    // Removal succeeds only when the text before the caret ends with the removed code units. The
    // field then trims that many units; any other text answers notThere and changes nothing.
    RemovalResult removeBeforeCaret(std::u16string_view removed, const RemovalHooks&) override
    {
        if (removal) {
            return {*removal, {}};
        }
        if (!text.ends_with(removed)) {
            return {Removal::notThere, {}};
        }
        text.resize(text.size() - removed.size());
        return {Removal::removed, {}};
    }
    // The text is appended only while takesText is true. The return value tells the inserter
    // whether the insertion landed.
    bool insertAtCaret(std::u16string_view inserted) override
    {
        if (takesText) {
            text += inserted;
        }
        return takesText;
    }
};

// The rows cover four outcomes. An unreadable field, where nothing is removed, gets Deletes for
// the prefix, and the text is typed. notThere, where the prefix is missing, sends no Delete. A
// field that removed the prefix but refused the text gets only typed keys, since the prefix is
// already gone.
TEST_F(SuggestionInserterTest, AFieldAccessibilityCannotReachTakesThePrefixOutAndTheTextInItself)
{
    struct Case {
        const char* name;
        std::optional<FocusedField::Removal> removal;
        bool takesText;
        std::u16string after;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"the field edits", std::nullopt, true, u"say hello ", {}},
        {"it cannot be read: Delete keys and typing",
         FocusedField::Removal::unreadable,
         true,
         u"say he",
         {"⌫", "⌫", "hello "}},
        {"the prefix is not there: typed, nothing deleted",
         FocusedField::Removal::notThere,
         true,
         u"say he",
         {"hello "}},
        {"the prefix went, the text did not: typed, never deleted twice",
         std::nullopt,
         false,
         u"say ",
         {"hello "}},
    };
    // An application with no Accessibility field, so the inserter built below must go through the
    // speaking field.
    SimApplication agent = desktop.addApplication("com.apple.agent", "Agent");
    agent.activate();
    loop.runUntilIdle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpeakingField speaking;
        speaking.text = u"say he";
        speaking.removal = c.removal;
        speaking.takesText = c.takesText;
        // A separate inserter is built over the speaking field as its focused field, sharing every
        // other service with the rig.
        SuggestionInserter own(SuggestionInserter::Services{*accessibility, speaking, desktop.workspace(),
                                                            stage.platform.defaults, stage.platform.alerts,
                                                            desktop.syntheticEvents(), *typing, panel,
                                                            *placeholders},
                               {});
        desktop.eventTaps().clearDeliveries();
        // The inserter replaces this prefix. The two Deletes expected in the unreadable row are
        // one for each of its letters.
        typing->setCurrentWordPrefix("he");
        own.accept(suggestion(SuggestionType::live, "hello"));
        EXPECT_EQ(speaking.text, c.after);
        EXPECT_EQ(ourKeys(), c.keys);
    }
}

}  // namespace
}  // namespace qm::test
