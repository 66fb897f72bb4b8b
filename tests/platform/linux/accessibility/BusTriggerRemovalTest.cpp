#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "capture/HostTriggerRemover.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/accessibility/AccessibilityFocusedField.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/SyntheticEventPoster.h"
#include "platform/linux/accessibility/AccessibilityBusSession.h"
#include "platform/sim/desktop/StandInDesktop.h"

// Last: Xlib defines short macro names.
#include "support/TextFieldApp.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qm::test {
namespace {

// Delete keys as the X11 keyboard posts them: BackSpace through XTEST.
class XTestDeletePoster final : public SyntheticEventPoster {
public:
    XTestDeletePoster() : display_(XOpenDisplay(nullptr)) {}
    ~XTestDeletePoster() override
    {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    void post(KeyEvent event) override
    {
        if (display_ == nullptr || event.keyCode() != KeyCode::deleteKey) {
            return;
        }
        if (posted == 0 && beforeFirstKey) {
            beforeFirstKey();
        }
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_BackSpace),
                          event.type() == KeyEventType::keyDown, 0);
        XSync(display_, False);
        ++posted;
    }

    int posted = 0;
    std::function<void()> beforeFirstKey;

private:
    Display* display_;
};

// The program's keyboard on a loaded machine: each key it is given reaches
// the window `lag` after it was posted (held on the keyboard's own thread),
// and it tells when every key posted has arrived. The window a burst is
// posted to has the keyboard unless `windowHasKeyboard` says no.
class LaggingKeyboard final : public SyntheticEventPoster {
public:
    explicit LaggingKeyboard(std::chrono::milliseconds lag) : lag_(lag), display_(XOpenDisplay(nullptr))
    {
        thread_ = std::thread([this] { deliver(); });
    }
    ~LaggingKeyboard() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    void post(KeyEvent event) override
    {
        std::lock_guard lock(mutex_);
        pending_.push_back({event, std::chrono::steady_clock::now() + lag_});
        changed_.notify_all();
    }

    bool postToWindow(std::uint64_t windowIdentifier, const std::vector<KeyEvent>& events) override
    {
        {
            std::lock_guard lock(mutex_);
            windows.push_back(windowIdentifier);
            if (!windowHasKeyboard) {
                return false;
            }
        }
        for (const KeyEvent& event : events) {
            post(event);
        }
        return true;
    }

    bool awaitKeysSeen(std::chrono::milliseconds timeout) override
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return pending_.empty(); });
    }

    // How many keys reached the window.
    int delivered()
    {
        std::lock_guard lock(mutex_);
        return delivered_;
    }

    std::vector<std::uint64_t> windows;
    bool windowHasKeyboard = true;

private:
    struct Pending {
        KeyEvent event;
        std::chrono::steady_clock::time_point due;
    };

    void deliver()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_) {
                return;
            }
            const Pending next = pending_.front();
            if (changed_.wait_until(lock, next.due, [this] { return stopping_; })) {
                return;
            }
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_BackSpace),
                              next.event.type() == KeyEventType::keyDown, 0);
            XSync(display_, False);
            pending_.pop_front();
            ++delivered_;
            changed_.notify_all();
        }
    }

    const std::chrono::milliseconds lag_;
    Display* display_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> pending_;
    int delivered_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// "héllo 👍 //note": the trigger at UTF-16 offset 9.
const std::string emojiLine = "h\u00e9llo \U0001F44D //note";
const std::string withoutTrigger = "h\u00e9llo \U0001F44D ";

// A Qt window of fields on the accessibility bus, and the removal that takes
// a trigger out of them by the bus and by Delete keys through XTEST.
class BusRemovalRig {
protected:
    AccessibilityBusSession& session = AccessibilityBusSession::shared();
    TextFieldApp app{TextFieldApp::Toolkit::qt};
    const std::shared_ptr<AtSpiAccessibility> accessibility = session.makeAccessibility();
    StandInDesktop standIn{session.loop};
    XTestDeletePoster poster;
    AccessibilityFocusedField field{*accessibility, standIn.workspace()};
    HostTriggerRemover remover{field, standIn.workspace(), poster};
};

struct LateSelectionCase {
    int lagMs;
    // Whether the lag still lets the selection be confirmed in time.
    bool removable;
};

// A browser's text area: its text has no editable-text interface, and a
// selection set over the bus takes effect some milliseconds late. Taking a
// trigger out never deletes more than the trigger: the trigger goes, or
// nothing does.
class BusTriggerRemovalTest : public ::testing::TestWithParam<LateSelectionCase>, protected BusRemovalRig {};

// The removal starts once the focus is known, as after a typed trigger.
bool focusReaches(const std::shared_ptr<AtSpiAccessibility>& accessibility, const std::string& name)
{
    return pumpQtUntil(
        [&] {
            AXValue focused;
            AXValue title;
            return accessibility->systemWideElement().copyAttributeValue(AXAttribute::focusedUIElement,
                                                                         focused) == AXError::success &&
                   focused.asElement() &&
                   focused.asElement()->copyAttributeValue(AXAttribute::title, title) == AXError::success &&
                   title.asString() == name;
        },
        std::chrono::seconds(5));
}

TEST_P(BusTriggerRemovalTest, ALateSelectionNeverLetsDeleteKeysTakeThePersonsText)
{

    app.command("lag browser " + std::to_string(GetParam().lagMs));
    app.command("text browser " + emojiLine);
    app.command("focus browser");
    ASSERT_TRUE(focusReaches(accessibility, "browser"));

    // The worst moment for a selection to apply: just before the first key.
    poster.beforeFirstKey = [&] { app.command("settle browser"); };
    remover.remove("//note", 6);

    // Once every selection the removal asked for has applied, the keys it
    // posted have long reached the field.
    app.command("settle browser");
    const std::string expected = GetParam().removable ? withoutTrigger : emojiLine;
    EXPECT_EQ(app.waitForText("browser", expected), expected) << poster.posted << " keys posted";
}

INSTANTIATE_TEST_SUITE_P(Lags, BusTriggerRemovalTest,
                         ::testing::Values(LateSelectionCase{20, true}, LateSelectionCase{60, true},
                                           LateSelectionCase{400, true}, LateSelectionCase{1200, false}),
                         [](const auto& info) { return "Lag" + std::to_string(info.param.lagMs) + "ms"; });

// A browser's editable element takes the bus's delete and answers, and then
// - ignores it: the text stays and nothing is announced. The edit fails at
//   once, with nothing selected and no key sent (the selection and the
//   BackSpace through the bus it took before are held by the program's own
//   keyboard while a capture opens: the removal sat out its wait for that key
//   to show, and the key went into the capture);
// - applies it: the change is announced at once, but the text reads over the
//   bus as it was a moment ago (the page lives in another process). The edit
//   is confirmed once the text shows it, not refused for the callers to
//   delete again by keys.
struct PageEditCase {
    const char* name;
    const char* setup;  // a fixture command, or nothing
    AXError result;
    const char* text;  // the field's text afterwards
    std::int64_t caret;
};

class BusTriggerRemovalPageTest : public ::testing::TestWithParam<PageEditCase> {};

TEST_P(BusTriggerRemovalPageTest, TheRangeEditGoesByWhatTheFieldAnnounced)
{
    AccessibilityBusSession& session = AccessibilityBusSession::shared();
    TextFieldApp app(TextFieldApp::Toolkit::qt);
    const auto accessibility = session.makeAccessibility();
    if (*GetParam().setup != '\0') {
        app.command(GetParam().setup);
    }
    app.command("text page " + emojiLine);
    app.command("focus page");
    app.command("settle page");
    ASSERT_TRUE(focusReaches(accessibility, "page"));
    AXValue focused;
    ASSERT_EQ(accessibility->systemWideElement().copyAttributeValue(AXAttribute::focusedUIElement, focused),
              AXError::success);
    const AXUIElement field = *focused.asElement();

    EXPECT_EQ(field.replaceRange({9, 6}, ""), GetParam().result);
    app.command("settle page");
    EXPECT_EQ(app.lastText("page"), GetParam().text);
    AXValue selected;
    ASSERT_EQ(field.copyAttributeValue(AXAttribute::selectedTextRange, selected), AXError::success);
    EXPECT_EQ(selected.asRange(), std::optional<AXTextRange>(AXTextRange{GetParam().caret, 0}));
}

INSTANTIATE_TEST_SUITE_P(Edits, BusTriggerRemovalPageTest,
                         ::testing::Values(PageEditCase{"Ignored", "", AXError::failure, emojiLine.c_str(),
                                                        15},
                                           PageEditCase{"AppliedShownLate", "apply page 40", AXError::success,
                                                        withoutTrigger.c_str(), 9}),
                         [](const auto& info) { return std::string(info.param.name); });

class BusTriggerRemovalPageKeysTest : public ::testing::Test, protected BusRemovalRig {};

// The removal from that element when it ignores the delete: its own Delete
// keys, checked against the text it read, take the trigger and no more.
TEST_F(BusTriggerRemovalPageKeysTest, AnEditTheFieldIgnoresIsLeftToTheRemoversOwnCheckedKeys)
{
    app.command("text page " + emojiLine);
    app.command("focus page");
    ASSERT_TRUE(focusReaches(accessibility, "page"));

    remover.remove("//note", 6);
    app.command("settle page");
    EXPECT_EQ(app.waitForText("page", withoutTrigger), withoutTrigger);
    // Six Delete keys, each pressed and released.
    EXPECT_EQ(poster.posted, 12);
    app.command("settle page");
    EXPECT_EQ(app.lastText("page"), withoutTrigger);
}

// The removal from that element when it applies the delete and shows it
// late: the change it announced is heard within the removal's own visit to
// the bus, so the edit stands and no Delete key follows it to take more.
TEST_F(BusTriggerRemovalPageKeysTest, AnEditTheFieldAnnouncesAndShowsLateTakesTheTriggerOnce)
{
    app.command("apply page 40");
    app.command("text page " + emojiLine);
    app.command("focus page");
    ASSERT_TRUE(focusReaches(accessibility, "page"));

    remover.remove("//note", 6);
    EXPECT_EQ(app.waitForText("page", withoutTrigger), withoutTrigger);
    EXPECT_EQ(poster.posted, 0);
    app.command("settle page");
    EXPECT_EQ(app.lastText("page"), withoutTrigger);
}

// A browser's editable element keeps the space our Delete keys leave last as
// a no-break space. The removal's check of the text afterwards takes it for
// the space it is, and does not report a field that is right as wrong.
TEST_F(BusTriggerRemovalPageKeysTest, ASpaceLeftLastAsANoBreakSpaceReadsBackAsTheTextWithoutTheTrigger)
{
    app.command("nbsp page");
    app.command("text page " + emojiLine);
    app.command("focus page");
    ASSERT_TRUE(focusReaches(accessibility, "page"));

    Log::Capture log;
    remover.remove("//note", 6);
    EXPECT_EQ(app.waitForText("page", withoutTrigger), withoutTrigger);
    EXPECT_EQ(poster.posted, 12);
    EXPECT_FALSE(log.contains("does not read back")) << "a field that is right was reported as wrong";
}

// Chromium's editable element (a section with text and no editable text):
// the trigger goes by a selection and the element's own BackSpace, which
// also leaves the space before it as a no-break space. The removal reads
// that as the text without the trigger and says the trigger went, so no
// caret is moved about and no key typed back.
TEST_F(BusTriggerRemovalPageKeysTest, AnEditableElementsOwnBackSpaceLeavingANoBreakSpaceRemovedTheTrigger)
{
    app.command("nbsp rich");
    app.command("text rich " + emojiLine);
    app.command("focus rich");
    ASSERT_TRUE(focusReaches(accessibility, "rich"));

    const HostTriggerRemover::Outcome outcome = remover.remove("//note", 6);
    EXPECT_TRUE(outcome.removed);
    app.command("settle rich");
    EXPECT_EQ(app.waitForText("rich", withoutTrigger), withoutTrigger);
    EXPECT_EQ(poster.posted, 0) << "Delete keys of the remover's own followed the element's BackSpace";
}

// A browser's text area, and the program's keyboard holding the BackSpace
// the removal types over the selected trigger past the removal's wait for
// the text to show it. The removal waits for the keyboard to see the key
// arrive, and never takes a key still on its way for a refusal: no Delete
// keys of the remover's own follow it. Where the window in front no longer
// has the keyboard, no key goes, and the remover's own checked keys take the
// trigger from the selection the person had.
struct LateBackSpaceCase {
    const char* name;
    bool windowHasKeyboard;
    int keyboardKeys;  // keys the program's keyboard typed into the field
};

class BusTriggerRemovalLateKeyTest : public ::testing::TestWithParam<LateBackSpaceCase>,
                                     protected BusRemovalRig {
protected:
    static constexpr std::uint64_t windowInFront = 0x4a00007;

    BusTriggerRemovalLateKeyTest()
    {
        keyboard.windowHasKeyboard = GetParam().windowHasKeyboard;
        accessibility->setKeyPoster(&keyboard);
        accessibility->setKeyWindow([] { return windowInFront; });
    }
    ~BusTriggerRemovalLateKeyTest() override
    {
        accessibility->setKeyWindow(nullptr);
        accessibility->setKeyPoster(nullptr);
    }

    LaggingKeyboard keyboard{std::chrono::milliseconds(250)};
};

TEST_P(BusTriggerRemovalLateKeyTest, ABackSpaceStillOnItsWayIsWaitedForNotDeletedOver)
{
    app.command("lag browser 20");
    app.command("text browser " + emojiLine);
    app.command("focus browser");
    ASSERT_TRUE(focusReaches(accessibility, "browser"));

    const HostTriggerRemover::Outcome outcome = remover.remove("//note", 6);
    EXPECT_TRUE(outcome.removed);
    // Every key either keyboard was given has reached the field.
    ASSERT_TRUE(keyboard.awaitKeysSeen(std::chrono::seconds(5)));
    app.command("settle browser");
    EXPECT_EQ(app.waitForText("browser", withoutTrigger), withoutTrigger);
    EXPECT_EQ(keyboard.delivered(), GetParam().keyboardKeys);
    EXPECT_EQ(poster.posted, GetParam().keyboardKeys == 0 ? 12 : 0) << "Delete keys of the remover's own";
    EXPECT_EQ(keyboard.windows, std::vector<std::uint64_t>{windowInFront});
    app.command("settle browser");
    EXPECT_EQ(app.lastText("browser"), withoutTrigger);
}

INSTANTIATE_TEST_SUITE_P(Windows, BusTriggerRemovalLateKeyTest,
                         ::testing::Values(LateBackSpaceCase{"InFront", true, 2},
                                           LateBackSpaceCase{"LeftForAnother", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
