#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXNotification.h"
#include "platform/accessibility/AXRole.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/accessibility/AccessibilityBusSession.h"
#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "platform/linux/accessibility/AtSpiAccessibilityTest.h"

// Last: Xlib defines short macro names.
#include "support/QtTestApplication.h"
#include "support/TextFieldApp.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace qm::test {
namespace {

using Toolkit = TextFieldApp::Toolkit;

// The entry had the focus before this Accessibility existed: no focus event
// names it, the walk of the active window does.
TEST_P(AtSpiAccessibilityTest, FindsTheFieldFocusedBeforeItStartedAndReadsItInUtf16)
{
    app->command("text entry " + emojiLine);
    const AXUIElement field = focusedField("entry");
    ASSERT_FALSE(field.isNull());
    EXPECT_EQ(field.pid(), app->pid());
    EXPECT_EQ(read(field, AXAttribute::role).asString(), std::string(AXRole::textField));
    EXPECT_EQ(read(field, AXAttribute::value).asString(), emojiLine);
    EXPECT_EQ(read(field, AXAttribute::numberOfCharacters).asInteger(), 15);
    EXPECT_EQ(read(field, AXAttribute::selectedTextRange).asRange(), (AXTextRange{15, 0}));

    app->command("select entry 9 15");
    EXPECT_EQ(read(field, AXAttribute::selectedTextRange).asRange(), (AXTextRange{9, 6}));
    EXPECT_EQ(read(field, AXAttribute::selectedText).asString(), "//note");
    EXPECT_EQ(readFor(field, AXAttribute::stringForRange, {6, 2}).asString(), "\U0001F44D");

    // The trigger's rectangle lies inside the field, right of the emoji's;
    // the caret at the end of the text stands at the trigger's right edge.
    const auto origin = read(field, AXAttribute::position).asPoint();
    const auto size = read(field, AXAttribute::size).asSize();
    ASSERT_TRUE(origin && size);
    const Rect frame(*origin, *size);
    const auto trigger = readFor(field, AXAttribute::boundsForRange, {9, 6}).asRect();
    const auto emoji = readFor(field, AXAttribute::boundsForRange, {6, 2}).asRect();
    const auto caret = readFor(field, AXAttribute::boundsForRange, {15, 0}).asRect();
    ASSERT_TRUE(trigger && emoji && caret);
    EXPECT_GT(trigger->width(), 0);
    EXPECT_GT(trigger->height(), 0);
    EXPECT_GE(trigger->x(), frame.x());
    EXPECT_LE(trigger->maxX(), frame.maxX());
    EXPECT_GE(trigger->y(), frame.y());
    EXPECT_LE(trigger->maxY(), frame.maxY());
    // (Qt's rectangle of the emoji reaches into the space after it.)
    EXPECT_GT(trigger->x(), emoji->x() + emoji->width() / 2);
    EXPECT_EQ(caret->width(), 0);
    EXPECT_GT(caret->height(), 0);
    EXPECT_NEAR(caret->x(), trigger->maxX(), 2);
}

// One visit reads each thing once, but never past a change: a read of the
// value asks the field again, and what is read after an edit shows the edit.
TEST_P(AtSpiAccessibilityTest, ReadsInOneVisitShowWhatChangedDuringIt)
{
    app->command("text entry " + emojiLine);
    app->command("focus entry");
    const AXUIElement field = focusedField("entry");
    ASSERT_FALSE(field.isNull());

    std::vector<std::optional<std::string>> seen;
    const auto note = [&](std::string_view attribute, std::optional<AXTextRange> range = std::nullopt) {
        seen.push_back(range ? readFor(field, attribute, *range).asString()
                             : read(field, attribute).asString());
    };
    const bool ended = accessibility->runTogether(
        [&] {
            note(AXAttribute::value);
            note(AXAttribute::stringForRange, AXTextRange{9, 6});
            app->command("text entry buy milk \U0001F95B");
            note(AXAttribute::value);
            note(AXAttribute::stringForRange, AXTextRange{0, 3});
            EXPECT_EQ(field.replaceRange({0, 4}, ""), AXError::success);
            note(AXAttribute::stringForRange, AXTextRange{0, 4});
            note(AXAttribute::stringForRange, AXTextRange{5, 2});
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(ended);
    const std::vector<std::optional<std::string>> expected{emojiLine, "//note", "buy milk \U0001F95B",
                                                           "buy",     "milk",   "\U0001F95B"};
    EXPECT_EQ(seen, expected);
}

TEST_P(AtSpiAccessibilityTest, NamesRolesAsAccessibilityDoesAndNeverReadsAPassword)
{
    app->command("text password s3cr\u00e9t");
    app->command("focus password");
    const AXUIElement password = focusedField("password");
    ASSERT_FALSE(password.isNull());
    EXPECT_EQ(read(password, AXAttribute::role).asString(), std::string(AXRole::textField));
    EXPECT_EQ(read(password, AXAttribute::subrole).asString(), std::string(AXRole::secureTextField));
    EXPECT_EQ(read(password, AXAttribute::value).asString(), "\u2022\u2022\u2022\u2022\u2022\u2022");
    EXPECT_EQ(readFor(password, AXAttribute::stringForRange, {0, 2}).asString(), "\u2022\u2022");

    app->command("focus view");
    const AXUIElement view = focusedField("view");
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(read(view, AXAttribute::role).asString(), std::string(AXRole::textArea));
    AXValue subrole;
    EXPECT_EQ(view.copyAttributeValue(AXAttribute::subrole, subrole), AXError::noValue);
    const auto window = read(view, AXAttribute::window).asElement();
    ASSERT_TRUE(window);
    EXPECT_EQ(read(*window, AXAttribute::role).asString(), std::string(AXRole::window));

    // A label's value is its text.
    std::vector<AXUIElement> pending{*window};
    std::optional<std::string> label;
    for (int visited = 0; !pending.empty() && !label && visited < 200; ++visited) {
        const AXUIElement at = pending.back();
        pending.pop_back();
        AXValue role;
        AXValue children;
        if (at.copyAttributeValue(AXAttribute::role, role) == AXError::success &&
            role.asString() == std::string(AXRole::staticText)) {
            label = read(at, AXAttribute::value).asString();
        } else if (at.copyAttributeValue(AXAttribute::children, children) == AXError::success) {
            for (const AXUIElement& child : children.asElements().value_or(std::vector<AXUIElement>{})) {
                pending.push_back(child);
            }
        }
    }
    EXPECT_EQ(label, "Notes for today");

    const AXUIElement application = accessibility->applicationElement(app->pid());
    EXPECT_EQ(read(application, AXAttribute::role).asString(), std::string(AXRole::application));
    EXPECT_EQ(read(application, AXAttribute::focusedUIElement).asElement(), view);
    EXPECT_EQ(read(application, AXAttribute::focusedWindow).asElement(), window);
    EXPECT_EQ(read(accessibility->systemWideElement(), AXAttribute::focusedApplication).asElement(),
              application);
}

TEST_P(AtSpiAccessibilityTest, SaysWhenTheFocusEntersOrLeavesAPasswordField)
{
    std::mutex mutex;
    std::vector<bool> heard;
    accessibility->setSecureFieldListener([&](bool secure) {
        std::lock_guard lock(mutex);
        heard.push_back(secure);
    });
    const auto heardNow = [&] {
        std::lock_guard lock(mutex);
        return heard;
    };
    ASSERT_FALSE(focusedField("entry").isNull());
    app->command("focus password");
    EXPECT_TRUE(pumpQtUntil([&] { return heardNow() == std::vector<bool>{true}; })) << heardNow().size();
    app->command("focus view");
    EXPECT_TRUE(pumpQtUntil([&] {
        return heardNow() == std::vector<bool>{true, false};
    })) << heardNow().size();
}

// The focused field's role is read once, not for each key's events: a field
// that shows or hides its characters while it keeps the focus (a password
// field's eye) is checked again all the same.
TEST_P(AtSpiAccessibilityTest, SaysWhenTheFocusedFieldStartsOrStopsHidingItsCharacters)
{
    if (GetParam() == Toolkit::qt) {
        GTEST_SKIP() << "the Qt fixture cannot show or hide a field's characters";
    }
    std::mutex mutex;
    std::vector<bool> heard;
    accessibility->setSecureFieldListener([&](bool secure) {
        std::lock_guard lock(mutex);
        heard.push_back(secure);
    });
    const auto heardNow = [&] {
        std::lock_guard lock(mutex);
        return heard;
    };
    ASSERT_FALSE(focusedField("entry").isNull());
    app->command("focus password");
    ASSERT_TRUE(pumpQtUntil([&] { return heardNow() == std::vector<bool>{true}; })) << heardNow().size();
    // Its own events in between, as keys bring them.
    app->command("text password abc");
    app->command("show password");
    EXPECT_TRUE(pumpQtUntil([&] {
        return heardNow() == std::vector<bool>{true, false};
    })) << heardNow().size();
    app->command("text password abcd");
    app->command("hide password");
    EXPECT_TRUE(pumpQtUntil([&] {
        return heardNow() == std::vector<bool>{true, false, true};
    })) << heardNow().size();
}

struct EditCase {
    const char* field;
    std::string text;
    AXTextRange range;
    const char* replacement;
    const char* expected;
    // The range replaced by itself (the removal's edit), not selected and
    // then replaced as the selected text.
    bool byRange = false;
};

// Ranges count UTF-16 units; GTK's offsets count code points and Qt's UTF-16
// units, so a conversion missed on either side edits the wrong characters.
// Either way of editing: selecting the range and replacing the selected text,
// or the range by itself with no selection made.
TEST_P(AtSpiAccessibilityTest, EditsTheExactRangeAfterAnEmojiAndChecksIt)
{
    const EditCase cases[] = {
        // First, while no text has told the units apart: Qt takes the
        // inserted text's length in UTF-16 units, GTK in bytes.
        {"entry", "caf milk", {3, 0}, "\u00e9", "caf\u00e9 milk"},
        {"entry", emojiLine, {9, 6}, "", "h\u00e9llo \U0001F44D "},
        {"view", emojiLine, {9, 6}, "", "h\u00e9llo \U0001F44D "},
        {"entry", emojiLine, {8, 0}, "\u2728", "h\u00e9llo \U0001F44D\u2728 //note"},
        {"view", emojiLine, {9, 2}, "\U0001F680", "h\u00e9llo \U0001F44D \U0001F680note"},
        {"entry", emojiLine, {9, 6}, "", "h\u00e9llo \U0001F44D ", true},
        {"view", emojiLine, {9, 6}, "", "h\u00e9llo \U0001F44D ", true},
        {"entry", emojiLine, {6, 2}, "\u2728", "h\u00e9llo \u2728 //note", true},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.range.location));
        app->command(std::string("text ") + c.field + " " + c.text);
        app->command(std::string("focus ") + c.field);
        const AXUIElement field = focusedField(c.field);
        ASSERT_FALSE(field.isNull());
        if (c.byRange) {
            EXPECT_EQ(field.replaceRange(c.range, c.replacement), AXError::success);
        } else {
            ASSERT_EQ(field.setAttributeValue(AXAttribute::selectedTextRange, AXValue::range(c.range)),
                      AXError::success);
            EXPECT_EQ(read(field, AXAttribute::selectedTextRange).asRange(), c.range);
            EXPECT_EQ(field.setAttributeValue(AXAttribute::selectedText, AXValue::string(c.replacement)),
                      AXError::success);
        }
        EXPECT_EQ(app->waitForText(c.field, c.expected), c.expected);
        EXPECT_EQ(read(field, AXAttribute::value).asString(), c.expected);
    }
}

// An application that takes the edit call but changes nothing: the range is
// selected and one BackSpace removes it, checked the same way.
TEST_P(AtSpiAccessibilityTest, FallsBackToSelectingAndDeletingWhenTheEditDidNothing)
{
    if (GetParam() != Toolkit::gtk) {
        GTEST_SKIP() << "the keyboard-only field is GTK's";
    }
    app->command("text keysonly " + emojiLine);
    app->command("focus keysonly");
    const AXUIElement field = focusedField("keysonly");
    ASSERT_FALSE(field.isNull());
    ASSERT_EQ(field.setAttributeValue(AXAttribute::selectedTextRange, AXValue::range({9, 6})),
              AXError::success);
    EXPECT_EQ(field.setAttributeValue(AXAttribute::selectedText, AXValue::string("")), AXError::success);
    EXPECT_EQ(app->waitForText("keysonly", "h\u00e9llo \U0001F44D "), "h\u00e9llo \U0001F44D ");
}

TEST_P(AtSpiAccessibilityTest, RewritesTheWholeValue)
{
    const AXUIElement field = focusedField("entry");
    ASSERT_FALSE(field.isNull());
    bool settable = false;
    ASSERT_EQ(field.isAttributeSettable(AXAttribute::value, settable), AXError::success);
    EXPECT_TRUE(settable);
    EXPECT_EQ(field.setAttributeValue(AXAttribute::value, AXValue::string("buy milk \U0001F95B")),
              AXError::success);
    EXPECT_EQ(app->waitForText("entry", "buy milk \U0001F95B"), "buy milk \U0001F95B");
}

TEST_P(AtSpiAccessibilityTest, AnApplicationThatQuitGivesInvalidElements)
{
    const AXUIElement field = focusedField("entry");
    ASSERT_FALSE(field.isNull());
    app->quit();
    const bool invalid = pumpQtUntil(
        [&] {
            AXValue value;
            return field.copyAttributeValue(AXAttribute::value, value) == AXError::invalidUIElement;
        },
        std::chrono::seconds(5));
    EXPECT_TRUE(invalid);
}

TEST_P(AtSpiAccessibilityTest, ObserversHearFocusValueAndSelectionOnTheMainThread)
{
    const AXUIElement entry = focusedField("entry");
    ASSERT_FALSE(entry.isNull());
    struct Heard {
        AXUIElement element;
        std::string notification;
        bool onMainThread;
    };
    std::vector<Heard> heard;
    std::shared_ptr<AXObserver> observer;
    ASSERT_EQ(accessibility->createObserver(
                  app->pid(),
                  [&](const AXUIElement& element, std::string_view notification) {
                      heard.push_back({element, std::string(notification), session.loop.isMainThread()});
                  },
                  observer),
              AXError::success);
    const AXUIElement application = accessibility->applicationElement(app->pid());
    for (const auto name : {AXNotification::focusedUIElementChanged, AXNotification::selectedTextChanged,
                            AXNotification::valueChanged}) {
        EXPECT_EQ(observer->addNotification(application, name), AXError::success);
    }
    EXPECT_EQ(observer->addNotification(application, AXNotification::valueChanged),
              AXError::notificationAlreadyRegistered);
    observer->addToMainLoop();
    const auto heardOf = [&](std::string_view notification, const AXUIElement& element) {
        return std::any_of(heard.begin(), heard.end(), [&](const Heard& h) {
            return h.notification == notification && h.element == element && h.onMainThread;
        });
    };

    app->command("focus view");
    const AXUIElement view = focusedField("view");
    EXPECT_TRUE(pumpQtUntil([&] { return heardOf(AXNotification::focusedUIElementChanged, view); }));
    app->command("text view abc");
    EXPECT_TRUE(pumpQtUntil([&] { return heardOf(AXNotification::valueChanged, view); }));
    app->command("select view 0 2");
    EXPECT_TRUE(pumpQtUntil([&] { return heardOf(AXNotification::selectedTextChanged, view); }));

    // Off the main loop, and once dropped, nothing more is heard: by the time
    // a second observer heard a change, the first would have heard it too.
    int witnessed = 0;
    std::shared_ptr<AXObserver> witness;
    ASSERT_EQ(accessibility->createObserver(
                  app->pid(), [&](const AXUIElement&, std::string_view) { ++witnessed; }, witness),
              AXError::success);
    EXPECT_EQ(witness->addNotification(application, AXNotification::valueChanged), AXError::success);
    witness->addToMainLoop();
    observer->removeFromMainLoop();
    heard.clear();
    app->command("text view abcd");
    EXPECT_TRUE(pumpQtUntil([&] { return witnessed > 0; }));
    EXPECT_TRUE(heard.empty());
    observer->addToMainLoop();
    observer.reset();
    witnessed = 0;
    app->command("text view abcde");
    EXPECT_TRUE(pumpQtUntil([&] { return witnessed > 0; }));
    EXPECT_TRUE(heard.empty());
}

// A browser names its page's container as focused whenever a passive key
// grab gives its window the keyboard back (around a trigger's last key, and
// each key the program posts), often just after telling that its window was
// deactivated, while its editable element keeps the keyboard and says so in
// its own state: the element stays the focused one (else the overlay opened
// at the container's corner, and the trigger's removal found no field to
// read). A container that takes the focus from it does count.
TEST_P(AtSpiAccessibilityTest, AContainersFocusInKeepsTheFieldThatStillHasTheKeyboard)
{
    if (GetParam() != Toolkit::qt) {
        GTEST_SKIP() << "the announcing fixture is Qt's";
    }
    const AXUIElement entry = focusedField("entry");
    ASSERT_FALSE(entry.isNull());
    // The announcements are handled before the fixture's next change is
    // heard: the entry's text change, told by the bus's event. (Reading the
    // text instead would end the wait before the announcements were heard,
    // and each read of it would hold up their handling.)
    bool textChangeHeard = false;
    std::shared_ptr<AXObserver> observer;
    ASSERT_EQ(accessibility->createObserver(
                  app->pid(),
                  [&](const AXUIElement& element, std::string_view notification) {
                      textChangeHeard = textChangeHeard ||
                                        (element == entry && notification == AXNotification::valueChanged);
                  },
                  observer),
              AXError::success);
    ASSERT_EQ(observer->addNotification(entry, AXNotification::valueChanged), AXError::success);
    observer->addToMainLoop();
    const std::vector<std::vector<std::string>> sequences{{"announce window", "announce label"},
                                                          {"announce label"}};
    for (const auto& announcements : sequences) {
        SCOPED_TRACE(announcements.front());
        for (const std::string& announcement : announcements) {
            app->command(announcement);
        }
        textChangeHeard = false;
        app->command("text entry ab" + std::to_string(announcements.size()));
        ASSERT_TRUE(pumpQtUntil([&] { return textChangeHeard; }, otherApplicationBound));
        EXPECT_FALSE(focusedNow("entry").isNull()) << describeFocused();
    }
    observer.reset();

    app->command("focus view");
    EXPECT_FALSE(focusedField("view").isNull());
}

// A Qt 5 application never tells the bus that its window became active: once
// its window's deactivation was heard, neither the events nor the walk of an
// active window name its field. The window system says which application is
// in front, and that application's focused field is found in its tree.
TEST_P(AtSpiAccessibilityTest, FindsTheFieldOfTheApplicationInFrontThatNeverTellsItsActivation)
{
    if (GetParam() != Toolkit::qt) {
        GTEST_SKIP() << "the hushing fixture is Qt's";
    }
    ASSERT_FALSE(focusedField("entry").isNull());
    const auto front = std::make_shared<std::atomic<std::int32_t>>(app->pid());
    accessibility->setFrontmostProcess([front] { return front->load(); });
    app->command("hush window");
    app->command("focus view");
    const AXUIElement field = focusedField("view");
    ASSERT_FALSE(field.isNull());
    EXPECT_EQ(field.pid(), app->pid());
    app->command("text view " + emojiLine);
    EXPECT_TRUE(pumpQtUntil([&] { return read(field, AXAttribute::value).asString() == emojiLine; },
                            std::chrono::seconds(5)));
    accessibility->setFrontmostProcess(nullptr);
}

// A passive key grab (the keyboard's, around a trigger's last key) takes the
// focus from the application for a few milliseconds; its field stays the
// focused element meanwhile.
TEST_P(AtSpiAccessibilityTest, KeepsTheFocusedFieldWhileAKeyGrabBrieflyTakesIt)
{
    const AXUIElement field = focusedField("entry");
    ASSERT_FALSE(field.isNull());
    int changes = 0;
    std::shared_ptr<AXObserver> witness;
    ASSERT_EQ(accessibility->createObserver(
                  app->pid(), [&](const AXUIElement&, std::string_view) { ++changes; }, witness),
              AXError::success);
    EXPECT_EQ(
        witness->addNotification(accessibility->applicationElement(app->pid()), AXNotification::valueChanged),
        AXError::success);
    witness->addToMainLoop();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(
        XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime),
        GrabSuccess);
    XSync(display, False);
    // The grab's focus-out is on its way to the application before this
    // command; once the bus brought the command's text change, the focus-out
    // came through the same connection before it.
    app->command("text view grabbed");
    EXPECT_TRUE(pumpQtUntil([&] { return changes > 0; }));
    EXPECT_EQ(read(accessibility->systemWideElement(), AXAttribute::focusedUIElement).asElement(), field);
    XUngrabKeyboard(display, CurrentTime);
    XCloseDisplay(display);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, AtSpiAccessibilityTest, ::testing::Values(Toolkit::gtk, Toolkit::qt),
                         [](const auto& info) { return AtSpiAccessibilityTest::nameOf(info.param); });

}  // namespace
}  // namespace qm::test
