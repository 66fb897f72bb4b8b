// Inline suggestions as the application runs them on the stand-in desktop:
// the delegate launched over the composition, the tap, focus observation, the
// provider and the suggestions local tools push, with the stand-in panel.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/AppDelegate.h"
#include "app/AssistantServices.h"
#include "app/FocusObserver.h"
#include "app/SuggestionServices.h"
#include "base/Log.h"
#include "capture/CaptureRouterController.h"
#include "capture/EventTapManager.h"
#include "capture/TypingContext.h"
#include "knowledge/MCPSuggestionQueue.h"
#include "suggestions/sim/SimOverlayPanel.h"
#include "support/Occurrences.h"
#include "support/StandInApp.h"

namespace qm::test {
namespace {

SimTextFieldSpec emailField(double width)
{
    SimTextFieldSpec spec;
    spec.placeholder = "Email";
    spec.frame = Rect(100, 100, width, 22);
    return spec;
}

class SuggestionEndToEndTest : public ::testing::Test {
protected:
    // Like X11's, a desktop may have a keyboard that never switches a tap
    // off (so no watchdog watches it) and a window manager that announces
    // every title (so no one asks for it).
    explicit SuggestionEndToEndTest(bool likeX11 = false)
    {
        AppComposition::Options options = StandInApp::quietOptions();
        options.withAssistant = true;
        options.makeSuggestionPanel = [this](AppComposition&) { return panel; };
        rig.compose(rig.bundle(), std::move(options));
        if (likeX11) {
            rig.platform.desktop.eventTaps().setSwitchesTapsOff(false);
            rig.platform.desktop.workspace().setAnnouncesWindowTitles(true);
        }
        rig.platform.defaults.set("hasCompletedOnboarding", true);
        rig.platform.defaults.set("hasSelectedShortcut", true);
        mail.activate();
        first.focus();
        loop().runUntilIdle();

        AppDelegate::Hooks hooks;
        rig.app->focusObserver().attach(hooks);
        hooks.tapDelegate = &rig.app->suggestions()->display();
        delegate = rig.makeDelegate(std::move(hooks));
        delegate->applicationDidFinishLaunching();
    }

    ~SuggestionEndToEndTest() override
    {
        if (delegate) {
            delegate->applicationWillTerminate();
        }
        delegate.reset();
        loop().runUntilIdle();
    }

    SimMainLoop& loop() { return rig.platform.loop; }
    KeyboardDriver& keyboard() { return rig.platform.desktop.keyboard(); }

    // The user clicks a field some time after the last key.
    void click(const SimTextField& field)
    {
        loop().advance(1.0);
        field.focus();
        loop().advance(1.0);
    }

    // Keys typed at a person's pace: the tap's typing context has taken them
    // before the next key comes.
    void type(std::string_view text)
    {
        keyboard().type(text);
        rig.app->eventTapManager().typingContext().processingQueue().sync([] {});
        loop().runUntilIdle();
    }

    // What a local tool pushes over the tool server, for a minute.
    void push(const std::string& title, const std::string& actionText)
    {
        rig.app->assistant()->suggestionQueue().push(
            nlohmann::json::array({{{"title", title}, {"actionText", actionText}, {"ttlSeconds", 60}}}));
    }

    // The word being typed gives way to the picked text.
    static constexpr const char* kPicked = "jonas@example.com ";

    // A local tool offers Ada's address; "ad" typed in the second field, the
    // chips summoned and the highlighted one picked with Return.
    void typeAdAndPickWithReturn()
    {
        push("Write to Ada", "ada@example.com");
        type("ad");
        ASSERT_EQ(second.value(), "ad");
        keyboard().press("ctrl+opt+space");
        ASSERT_TRUE(loop().runUntil([&] { return panel->isShown(); }));
        ASSERT_EQ(shownTitles().front(), "Write to Ada");
        keyboard().press("return");
        ASSERT_TRUE(loop().runUntil([&] { return !panel->isShown(); }));
    }

    // The title of each suggestion the panel shows.
    std::vector<std::string> shownTitles() const
    {
        std::vector<std::string> titles;
        for (const auto& suggestion : panel->suggestions()) {
            titles.push_back(suggestion.title);
        }
        return titles;
    }

    std::shared_ptr<SimOverlayPanel> panel = std::make_shared<SimOverlayPanel>();
    StandInApp rig;
    SimApplication mail = rig.platform.desktop.addApplication("com.example.mail", "Mail");
    SimElement window = mail.addWindow("New Message");
    SimTextField first = window.addTextField(emailField(400));
    SimTextField second = window.addTextField(emailField(300));
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(SuggestionEndToEndTest, APushedSuggestionIsSummonedAndPickedOnce)
{
    ASSERT_TRUE(rig.waitForTap());
    click(first);
    type("jonas@example.com");
    click(second);
    push("Write to Jonas", "jonas@example.com");
    type("jo");
    // The pause after typing shows mistakes only: the rest waits for a summon.
    loop().advance(2.0);
    EXPECT_FALSE(panel->isShown());

    keyboard().press("ctrl+opt+space");
    ASSERT_TRUE(loop().runUntil([&] { return panel->isShown(); }));
    EXPECT_THAT(shownTitles(), ::testing::ElementsAre("Write to Jonas")) << "nothing field memory learned";
    EXPECT_TRUE(rig.app->eventTapManager().typingContext().isSuggestionsOverlayVisible());

    ASSERT_TRUE(panel->pick(0));
    loop().runUntilIdle();
    EXPECT_EQ(second.value(), kPicked);
    EXPECT_EQ(occurrences(second.value(), "jonas"), 1u);
    EXPECT_FALSE(panel->isShown());
    EXPECT_EQ(rig.platform.defaults.integerForKey(SuggestionInserter::acceptedCountKey), 1);

    // A click elsewhere (no typing) hides a panel shown again.
    keyboard().press("ctrl+opt+space");
    loop().runUntilIdle();
    click(first);
    EXPECT_FALSE(panel->isShown());
}

// Keys typed at a person's pace ask for suggestions once, a full pause after
// the last of them, however many caret moves came before.
TEST_F(SuggestionEndToEndTest, TypingAsksForSuggestionsOnceAPauseAfterTheLastKey)
{
    ASSERT_TRUE(rig.waitForTap());
    click(second);
    const Log::Capture log;
    const std::string fetched = "PredictiveOverlay: Text buffer has";
    for (const char key : std::string_view("jonas at example")) {
        type(std::string_view(&key, 1));
        loop().advance(0.2);
    }
    EXPECT_EQ(second.value(), "jonas at example");
    EXPECT_EQ(log.count(fetched), 0u) << "asked while the person was typing";
    loop().advance(SuggestionDisplay::typingPause - 0.2 - 0.05);
    EXPECT_EQ(log.count(fetched), 0u) << "asked before the pause after the last key";
    loop().advance(0.1);
    EXPECT_EQ(log.count(fetched), 1u);
    EXPECT_TRUE(log.contains("PredictiveOverlay: Text buffer has 16 characters"));
    loop().advance(5.0);
    EXPECT_EQ(log.count(fetched), 1u);
}

TEST_F(SuggestionEndToEndTest, ReturnAcceptsTheHighlightedSuggestionThroughTheTap)
{
    ASSERT_TRUE(rig.waitForTap());
    click(second);
    typeAdAndPickWithReturn();
    EXPECT_EQ(second.value(), "ada@example.com ");
}

// Keys typed before the word in hand (a trigger and its capture, a word in
// another field, text the person selected and typed over) are no part of it:
// the pick replaces only the word the field shows before the caret, and
// nothing typed before it is deleted or left beside the pick.
TEST_F(SuggestionEndToEndTest, APickReplacesOnlyTheWordTheFieldShowsBeforeTheCaret)
{
    ASSERT_TRUE(rig.waitForTap());
    CaptureRouterController& router = rig.app->captureRouter();
    const auto openCapture = [&] {
        type("//note ");
        return loop().runUntil([&] { return router.captureMode().isCaptureModeActive(); });
    };
    struct Case {
        const char* name;
        std::function<bool()> before;
    };
    const Case cases[] = {
        {"a cancelled capture",
         [&] {
             if (!openCapture()) {
                 return false;
             }
             router.captureMode().cancel();
             return loop().runUntil([&] { return !router.captureMode().isCaptureModeActive(); });
         }},
        {"a committed capture",
         [&] {
             if (!openCapture()) {
                 return false;
             }
             router.captureMode().handleMessageInputChange("buy milk");
             router.commit().commitCapture();
             return loop().runUntil([&] { return !router.captureMode().isCaptureModeActive(); });
         }},
        {"a word in another field, the focus moved while typing",
         [&] {
             first.focus();
             type("xyz");
             second.focus();
             loop().runUntilIdle();
             return true;
         }},
        {"a word selected and typed over",
         [&] {
             type("hello");
             second.select({0, 5});
             loop().runUntilIdle();
             return true;
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        first.setValue("");
        second.setValue("");
        click(second);
        ASSERT_TRUE(each.before());
        typeAdAndPickWithReturn();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(second.value(), "ada@example.com ");
    }
}

// On a desktop like X11's, where nothing of the desktop's own needs a timer.
class SuggestionRestTest : public SuggestionEndToEndTest {
protected:
    SuggestionRestTest() : SuggestionEndToEndTest(true) {}
};

// What the last key sets off runs once, when due: the suggestions a pause
// after it, the typing session's end (its buffer forgotten) after
// sessionTimeout. Then nothing is scheduled: the program rests until the next
// key.
TEST_F(SuggestionRestTest, NothingStaysScheduledOnceWhatTheLastKeySetOffHasRun)
{
    ASSERT_TRUE(rig.waitForTap());
    click(second);
    TypingContext& typing = rig.app->eventTapManager().typingContext();
    const auto bufferOnTapQueue = [&typing] {
        std::string buffer;
        typing.processingQueue().sync([&] { buffer = typing.slidingBuffer(); });
        return buffer;
    };
    for (const char key : std::string_view("jonas at example")) {
        type(std::string_view(&key, 1));
        loop().advance(0.2);
    }
    loop().advance(SuggestionDisplay::typingPause);
    const SuggestionDisplay& display = rig.app->suggestions()->display();
    ASSERT_TRUE(loop().runUntil([&] { return display.isHidePending() || panel->isShown(); }))
        << "no answer to the fetch a pause after the last key";

    loop().advance(TypingContext::sessionTimeout - SuggestionDisplay::typingPause - 0.2 - 0.05);
    EXPECT_EQ(bufferOnTapQueue(), "jonas at example") << "the session ended before its time";
    loop().advance(0.1);
    ASSERT_TRUE(loop().runUntil([&] { return bufferOnTapQueue().empty(); }))
        << "the session did not end sessionTimeout after the last key";

    loop().runUntilIdle();
    EXPECT_EQ(loop().nextDueTime(), std::nullopt) << "a timer still runs with nothing due";
    EXPECT_EQ(loop().pendingCount(), 0u);
}

}  // namespace
}  // namespace qm::test
