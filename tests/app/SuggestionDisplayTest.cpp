// When the suggestion panel shows, what it shows, and how it goes away, on
// the manual loop and the stand-in desktop.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SuggestionRig.h"
#include "base/Log.h"
#include "capture/CaptureNotifications.h"
#include "capture/CaptureRouterController.h"
#include "platform/keyboard/EventTapFactory.h"

namespace qm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<SuggestionType> typesOf(const std::vector<SuggestionModel>& suggestions)
{
    std::vector<SuggestionType> types;
    for (const auto& suggestion : suggestions) {
        types.push_back(suggestion.type);
    }
    return types;
}

class SuggestionDisplayTest : public SuggestionRig {
protected:
    SuggestionDisplayTest()
    {
        answer = {suggestion(SuggestionType::mistake, "the", 1),
                  suggestion(SuggestionType::snippet, "thanks", 2),
                  suggestion(SuggestionType::knowledge, "/notes/teh.md", 3)};
    }

    // The person typed `text` into the editor's field.
    void typed(const std::string& text)
    {
        nativeField.setValue(text);
        loop.runUntilIdle();
        typing->setSlidingBuffer(text);
    }

    void summon()
    {
        stage.platform.notificationCenter.post(CaptureNotifications::triggerManualSuggestions);
        loop.runUntilIdle();
    }
};

TEST_F(SuggestionDisplayTest, APauseInTypingShowsOnlyMistakesAndASummonShowsEverything)
{
    display->updateSuggestionsNearCaret("I saw teh", false);
    loop.advance(1.0);
    // Each change while typing starts the pause again.
    display->updateSuggestionsNearCaret("I saw teh c", false);
    loop.advance(1.49);
    EXPECT_THAT(asked, IsEmpty());
    loop.advance(0.02);
    loop.runUntilIdle();

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "I saw teh c");
    EXPECT_EQ(asked[0].second, nativeId);
    EXPECT_THAT(typesOf(panel.suggestions()), ElementsAre(SuggestionType::mistake));
    EXPECT_TRUE(panel.isShown());
    EXPECT_TRUE(typing->isSuggestionsOverlayVisible());

    // Control+Space: the typed text comes from the tap, the whole list is shown.
    typed("teh");
    summon();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].first, "teh");
    EXPECT_THAT(typesOf(panel.suggestions()),
                ElementsAre(SuggestionType::mistake, SuggestionType::snippet, SuggestionType::knowledge));
}

// A caret move while typing may restart the pause on the thread that hears
// it, and every key restarts it (a desktop may bring no caret move while the
// keys come): the fetch then waits until a full pause after the last of
// them, for the buffer as it is then, and nothing that ended the wait is
// undone by it.
TEST_F(SuggestionDisplayTest, AMoveHeardElsewhereOrAKeyRestartsThePauseOfTheWaitUnderWay)
{
    struct Restart {
        const char* name;
        std::function<void()> restart;
    };
    const Restart restarts[] = {
        {"a caret move heard elsewhere", [&] { EXPECT_TRUE(display->pauseBeforeFetch()->extend()); }},
        {"a key", [&] { typing->setLastKeyPressTime(clock.now()); }},
    };
    for (const Restart& r : restarts) {
        SCOPED_TRACE(r.name);
        asked.clear();
        typed("I saw teh");
        display->updateSuggestionsNearCaret(std::nullopt, false);
        loop.advance(1.0);
        r.restart();
        loop.advance(1.0);
        typed("I saw teh c");
        r.restart();
        loop.advance(1.49);
        EXPECT_THAT(asked, IsEmpty());
        EXPECT_TRUE(display->isFetchPending());
        loop.advance(0.02);
        loop.runUntilIdle();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, "I saw teh c");
        // The fetch ended the wait: the next move has to be decided on the main loop.
        EXPECT_FALSE(display->pauseBeforeFetch()->extend());
        display->hideOverlayPanelImmediately();
        loop.advance(2.0);
    }

    struct Case {
        const char* name;
        std::function<void()> endsOrKeepsTheWait;
    };
    const Case notExtended[] = {
        {"a wait for a buffer of its own", [&] { display->updateSuggestionsNearCaret("teh", false); }},
        {"a summon", [&] { summon(); }},
        {"the AI prompt", [&] { display->showPanelForAIPrompt(); }},
    };
    for (const Case& c : notExtended) {
        SCOPED_TRACE(c.name);
        display->updateSuggestionsNearCaret(std::nullopt, false);
        c.endsOrKeepsTheWait();
        EXPECT_FALSE(display->pauseBeforeFetch()->extend());
        display->hideOverlayPanelImmediately();
        typing->setAIPromptMode(false);
        loop.advance(2.0);
    }
}

// A keyboard that tells when the keys pause, as the X keyboard does: the
// test tells the pause when the keyboard would.
class PauseTellingKeyboard final : public EventTapFactory {
public:
    explicit PauseTellingKeyboard(bool tells) : tells_(tells) {}

    std::shared_ptr<EventTap> createTap(EventTap::Placement, EventTap::Options, EventMask,
                                        EventTap::Callback) override
    {
        return nullptr;
    }
    bool setKeysPausedListener(std::chrono::milliseconds after, std::function<void()> paused) override
    {
        after_ = after;
        paused_ = std::move(paused);
        return tells_;
    }
    void tellPause()
    {
        if (tells_ && paused_) {
            paused_();
        }
    }
    std::chrono::milliseconds after() const { return after_; }
    bool listening() const { return static_cast<bool>(paused_); }

private:
    const bool tells_;
    std::chrono::milliseconds after_{0};
    std::function<void()> paused_;
};

// Where the keyboard tells when the keys pause, the wait for them runs no
// timer while they keep coming and fetches once told; where it cannot, the
// wait times them itself. A pause told before the wait looked, or a caret
// move heard after the keys, leaves the wait to time the rest.
TEST_F(SuggestionDisplayTest, TheWaitForTheKeysPauseIsToldByAKeyboardThatCanTell)
{
    struct Case {
        const char* name;
        bool tells;
        // After the last key: what happens, and how long until the fetch.
        std::function<void(PauseTellingKeyboard&)> afterTheKeys;
        double fetchesAfter;
    };
    const Case cases[] = {
        {"told at the pause", true,
         [&](PauseTellingKeyboard&) {
             loop.advance(1.5);
             EXPECT_THAT(asked, IsEmpty()) << "fetched before the keyboard told the pause";
         },
         1.5},
        {"a keyboard that cannot tell", false, [&](PauseTellingKeyboard&) {}, 1.5},
        {"a caret move after the keys", true,
         [&](PauseTellingKeyboard&) {
             loop.advance(1.0);
             EXPECT_TRUE(display->pauseBeforeFetch()->extend());
             loop.advance(0.5);
         },
         2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PauseTellingKeyboard keyboard(c.tells);
        display = std::make_unique<SuggestionDisplay>(
            SuggestionDisplay::Services{loop, stage.platform.notificationCenter, *accessibility,
                                        stage.app->permissions(), desktop.workspace(), desktop.screens(),
                                        *typing, stage.app->captureRouter(), panel, stage.platform.clock,
                                        nullptr, &keyboard},
            [this](const std::string& text, const std::string& bundleId, SuggestionDisplay::Completion done) {
                asked.push_back({text, bundleId});
                loop.post([answer = answer, done = std::move(done)] { done(answer); });
            },
            [](const SuggestionModel&) {});
        EXPECT_EQ(keyboard.after(), std::chrono::milliseconds(1500));
        asked.clear();
        typed("I saw teh");
        display->updateSuggestionsNearCaret(std::nullopt, false);
        // Keys every tenth of a second for six seconds: once the first wait is
        // up, a keyboard that tells has no timer run for the display again.
        std::size_t ran = 0;
        for (int key = 0; key < 60; ++key) {
            ran += loop.advance(0.1);
            typing->setLastKeyPressTime(clock.now());
        }
        typed("I saw teh c");
        EXPECT_THAT(asked, IsEmpty());
        EXPECT_TRUE(display->isFetchPending());
        if (c.tells) {
            EXPECT_EQ(ran, 1u) << "the wait woke the loop while the keys came";
        } else {
            EXPECT_GE(ran, 3u);
        }
        const double keysEnd = clock.now();
        c.afterTheKeys(keyboard);
        keyboard.tellPause();
        loop.runUntilIdle();
        const double toFetch = keysEnd + c.fetchesAfter - clock.now();
        if (toFetch > 0) {
            loop.advance(toFetch - 0.01);
            EXPECT_THAT(asked, IsEmpty());
            loop.advance(0.02);
            loop.runUntilIdle();
        }
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, "I saw teh c");
        EXPECT_FALSE(display->isFetchPending());
        display->hideOverlayPanelImmediately();
        display.reset();
        EXPECT_EQ(keyboard.listening(), false) << "the display went and left its listener";
        loop.advance(2.0);
    }
}

// A pause told just before the wait came to await it (the keyboard times
// the keys from the server's clock) is not waited for again: the wait
// times the rest itself.
TEST_F(SuggestionDisplayTest, APauseToldBeforeTheWaitAwaitsItLeavesTheWaitToTimeTheRest)
{
    PauseTellingKeyboard keyboard(true);
    display = std::make_unique<SuggestionDisplay>(
        SuggestionDisplay::Services{loop, stage.platform.notificationCenter, *accessibility,
                                    stage.app->permissions(), desktop.workspace(), desktop.screens(), *typing,
                                    stage.app->captureRouter(), panel, stage.platform.clock, nullptr,
                                    &keyboard},
        [this](const std::string& text, const std::string& bundleId, SuggestionDisplay::Completion done) {
            asked.push_back({text, bundleId});
            loop.post([answer = answer, done = std::move(done)] { done(answer); });
        },
        [](const SuggestionModel&) {});
    typed("I saw teh");
    display->updateSuggestionsNearCaret(std::nullopt, false);
    loop.advance(1.0);
    typing->setLastKeyPressTime(clock.now());
    loop.advance(0.01);
    // Told a little early, before the wait's timer went off.
    keyboard.tellPause();
    loop.runUntilIdle();
    loop.advance(0.49);
    EXPECT_THAT(asked, IsEmpty());
    EXPECT_TRUE(display->isFetchPending()) << "the wait was dropped";
    loop.advance(1.0);
    loop.runUntilIdle();
    EXPECT_EQ(asked.size(), 1u);
    // Before the keyboard it listens to.
    display.reset();
}

// What the person types in other applications stays out of the log, and is
// let go of once it is no longer in the field or a capture ended.
TEST_F(SuggestionDisplayTest, TheTypedTextIsNeverLoggedAndIsDroppedOnceTheFieldLosesItOrACaptureEnds)
{
    Log::Capture log;
    typed("my pin is 4711");
    summon();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(log.contains("PredictiveOverlay: Text buffer has 14 characters"));
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("4711"), std::string::npos) << line;
    }

    // The person selected the text and deleted it: nothing of it is asked about.
    nativeField.setValue("");
    loop.runUntilIdle();
    summon();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(typing->slidingBuffer(), "");

    // A capture's trigger and what came before it go when the capture ends.
    manager().lifecycle().start();
    ASSERT_TRUE(loop.runUntil([&] { return manager().lifecycle().eventTap() != nullptr; }));
    desktop.keyboard().type("call bob //note ");
    CaptureRouterController& router = stage.app->captureRouter();
    ASSERT_TRUE(loop.runUntil([&] { return router.captureMode().isCaptureModeActive(); }));
    router.captureMode().cancel();
    loop.runUntilIdle();
    // The keys before the trigger are still on their way through the tap
    // queue, and the capture's end empties the buffer behind them there.
    std::atomic<bool> tapQueueCaughtUp = false;
    typing->onTapQueue([&] { tapQueueCaughtUp = true; });
    ASSERT_TRUE(loop.runUntil([&] { return tapQueueCaughtUp.load(); }));
    EXPECT_EQ(typing->slidingBuffer(), "");
    manager().lifecycle().stop();
}

// A summon that shows nothing says why, so that a key that seems to do
// nothing can be told from one that never arrived.
TEST_F(SuggestionDisplayTest, ASummonThatShowsNothingLogsWhy)
{
    struct Case {
        const char* reason;
        std::function<void(bool)> set;
    };
    const Case cases[] = {
        {"Accessibility is not trusted", [&](bool on) { desktop.trust().setTrusted(!on); }},
        {"the AI prompt is open", [&](bool on) { typing->setAIPromptMode(on); }},
    };
    typed("teh");
    for (const Case& each : cases) {
        SCOPED_TRACE(each.reason);
        each.set(true);
        Log::Capture log;
        summon();
        EXPECT_TRUE(log.contains(std::string("Showing no suggestions: ") + each.reason));
        EXPECT_THAT(asked, IsEmpty());
        each.set(false);
    }
}

TEST_F(SuggestionDisplayTest, ASummonCancelsThePendingPauseFetch)
{
    typed("teh");
    display->updateSuggestionsNearCaret("teh", false);
    summon();
    loop.advance(2.0);
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(SuggestionDisplayTest, AnEmptyAnswerHidesAfterADelayThatANonEmptyAnswerCancels)
{
    typed("teh");
    summon();
    ASSERT_TRUE(panel.isShown());

    answer.clear();
    summon();
    loop.advance(0.17);
    EXPECT_TRUE(panel.isShown());
    // A second empty answer does not put the hide off.
    summon();
    loop.advance(0.011);
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(typing->isSuggestionsOverlayVisible());
    EXPECT_FALSE(display->isHidePending());

    answer = {suggestion(SuggestionType::mistake, "the", 1)};
    summon();
    answer.clear();
    summon();
    loop.advance(0.1);
    answer = {suggestion(SuggestionType::snippet, "thanks", 1)};
    summon();
    loop.advance(1.0);
    EXPECT_TRUE(panel.isShown());
    EXPECT_TRUE(typing->isSuggestionsOverlayVisible());
    EXPECT_THAT(typesOf(panel.suggestions()), ElementsAre(SuggestionType::snippet));
}

TEST_F(SuggestionDisplayTest, NothingTypedHidesAtOnceWithoutAsking)
{
    typed("teh");
    summon();
    typing->setSlidingBuffer("");
    summon();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(panel.isShown());
}

TEST_F(SuggestionDisplayTest, APasswordFieldIsNeverAskedAboutAndClearsEvenThePassiveTriggerBuffer)
{
    manager().lifecycle().start();
    ASSERT_TRUE(loop.runUntil([&] { return manager().lifecycle().eventTap() != nullptr; }));
    desktop.keyboard().type("I think //no");
    typing->processingQueue().sync([] {});
    loop.runUntilIdle();
    summon();
    ASSERT_TRUE(panel.isShown());

    SimTextFieldSpec spec;
    spec.kind = SimTextKind::secure;
    SimTextField password = native.addWindow("Sign in").addTextField(spec);
    password.focus();
    summon();
    typing->processingQueue().sync([] {});
    loop.runUntilIdle();

    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(typing->isSuggestionsOverlayVisible());
    EXPECT_EQ(typing->slidingBuffer(), "");

    // Back in the editor, the rest of the trigger starts nothing.
    nativeField.focus();
    loop.runUntilIdle();
    desktop.keyboard().type("te ");
    typing->processingQueue().sync([] {});
    loop.runUntilIdle();
    CaptureRouterController& router = stage.app->captureRouter();
    EXPECT_FALSE(router.triggerTransition().isCaptureTransitionThreadSafe() ||
                 router.triggerTransition().isCaptureModeActiveThreadSafe());
    EXPECT_EQ(nativeField.value(), "I think //note ");
    manager().lifecycle().stop();
}

TEST_F(SuggestionDisplayTest, ATypedTriggerHidesThePanelAndCaptureModeKeepsItHidden)
{
    manager().lifecycle().start();
    ASSERT_TRUE(loop.runUntil([&] { return manager().lifecycle().eventTap() != nullptr; }));
    typed("teh");
    summon();
    ASSERT_TRUE(panel.isShown());

    desktop.keyboard().type("//note ");
    CaptureRouterController& router = stage.app->captureRouter();
    ASSERT_TRUE(loop.runUntil([&] { return router.captureMode().isCaptureModeActive(); }));
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(typing->isSuggestionsOverlayVisible());

    summon();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(panel.isShown());
    router.captureMode().cancel();
    manager().lifecycle().stop();
}

TEST_F(SuggestionDisplayTest, ThePanelOpensAtTheCaretOrAtTheFieldsCornerWhenTheCaretIsUnknown)
{
    typed("teh");
    nativeField.setValue("teh");
    summon();
    ASSERT_TRUE(panel.lastCaret());
    const Rect caret = *panel.lastCaret();
    EXPECT_GT(caret.x(), 100);
    EXPECT_GT(caret.y(), 100);

    for (const Rect bogus : {Rect(0, 0, 0, 0), Rect(0, 300, 2, 18), Rect(250, 0, 2, 18)}) {
        nativeField.setBoundsOverride(bogus);
        summon();
        ASSERT_TRUE(panel.lastCaret());
        EXPECT_EQ(*panel.lastCaret(), Rect(110, 102, 10, 20));
    }
}

TEST_F(SuggestionDisplayTest, TabCyclesInPlaceAndWrapsAndAnEmptyListIsLeftAlone)
{
    typed("teh");
    summon();
    const int shows = panel.showCount();
    for (const int expected : {1, 2, 0}) {
        display->eventTapManagerDidCycleSuggestion(manager());
        EXPECT_EQ(panel.activeIndex(), expected);
        EXPECT_EQ(display->activeSuggestionIndex(), expected);
    }
    EXPECT_EQ(panel.showCount(), shows);
    EXPECT_EQ(panel.suggestions().size(), 3u);

    // The AI prompt shows the panel with no list: Tab changes nothing.
    display->showPanelForAIPrompt();
    display->eventTapManagerDidCycleSuggestion(manager());
    display->eventTapManagerDidCommitActiveSuggestion(manager());
    EXPECT_THAT(panel.suggestions(), IsEmpty());
    EXPECT_EQ(panel.activeIndex(), 0);
    EXPECT_TRUE(panel.isShown());
}

TEST_F(SuggestionDisplayTest, AShorterListStartsAgainAtTheFirstSuggestion)
{
    typed("teh");
    summon();
    display->eventTapManagerDidCycleSuggestion(manager());
    display->eventTapManagerDidCycleSuggestion(manager());
    answer.resize(2);
    summon();
    EXPECT_EQ(panel.activeIndex(), 0);
    answer.resize(3, suggestion(SuggestionType::live, "third"));
    display->eventTapManagerDidCycleSuggestion(manager());
    summon();
    EXPECT_EQ(panel.activeIndex(), 1);
}

TEST_F(SuggestionDisplayTest, EscapeAndATypedTriggerHideThePanel)
{
    typed("teh");
    summon();
    display->eventTapManagerDidClearSuggestions(manager());
    EXPECT_FALSE(panel.isShown());

    summon();
    // The capture router posts it on the main thread; from elsewhere it waits for the loop.
    std::thread([&] {
        stage.platform.notificationCenter.post(CaptureNotifications::hideSuggestionsOverlay);
    }).join();
    EXPECT_TRUE(panel.isShown());
    loop.runUntilIdle();
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(typing->isSuggestionsOverlayVisible());
}

TEST_F(SuggestionDisplayTest, WithoutAccessibilityTrustNothingIsAskedOrShown)
{
    desktop.trust().setTrusted(false);
    typed("teh");
    summon();
    display->showPanelForAIPrompt();
    EXPECT_THAT(asked, IsEmpty());
    EXPECT_EQ(panel.showCount(), 0);
}

TEST_F(SuggestionDisplayTest, AnAnswerArrivingAfterTheDisplayIsGoneTouchesNothing)
{
    SuggestionDisplay::Completion late;
    display = std::make_unique<SuggestionDisplay>(
        SuggestionDisplay::Services{loop, stage.platform.notificationCenter, *accessibility,
                                    stage.app->permissions(), desktop.workspace(), desktop.screens(), *typing,
                                    stage.app->captureRouter(), panel, stage.platform.clock},
        [&](const std::string&, const std::string&, SuggestionDisplay::Completion done) {
            late = std::move(done);
        },
        [](const SuggestionModel&) {});
    display->executeFetchAndDisplay("teh", true);
    ASSERT_TRUE(late);
    display.reset();
    late(answer);
    EXPECT_EQ(panel.showCount(), 0);
}

// Answers come from another thread, later: one asked for a field the person
// has since left, or overtaken by a newer request, is not shown.
TEST_F(SuggestionDisplayTest, AnAnswerToAnOutdatedRequestIsDropped)
{
    std::vector<SuggestionDisplay::Completion> pending;
    display = std::make_unique<SuggestionDisplay>(
        SuggestionDisplay::Services{loop, stage.platform.notificationCenter, *accessibility,
                                    stage.app->permissions(), desktop.workspace(), desktop.screens(), *typing,
                                    stage.app->captureRouter(), panel, stage.platform.clock},
        [&](const std::string&, const std::string&, SuggestionDisplay::Completion done) {
            pending.push_back(std::move(done));
        },
        [](const SuggestionModel&) {});

    display->executeFetchAndDisplay("teh", true);
    // The focus moved on before the answer came.
    stage.platform.notificationCenter.post(CaptureNotifications::hideSuggestionsOverlay);
    loop.runUntilIdle();
    ASSERT_EQ(pending.size(), 1u);
    pending[0](answer);
    EXPECT_EQ(panel.showCount(), 0);

    display->executeFetchAndDisplay("te", true);
    display->executeFetchAndDisplay("teh", true);
    ASSERT_EQ(pending.size(), 3u);
    pending[2]({suggestion(SuggestionType::snippet, "thanks", 1)});
    pending[1](answer);
    EXPECT_TRUE(panel.isShown());
    EXPECT_THAT(typesOf(panel.suggestions()), ElementsAre(SuggestionType::snippet));
}

TEST_F(SuggestionDisplayTest, TheAIPromptOpensEmptyAtTheCaretAndNothingScheduledEarlierReplacesOrHidesIt)
{
    typed("teh");
    summon();
    answer.clear();
    summon();  // a hide is now pending
    display->updateSuggestionsNearCaret("teh", false);
    answer = {suggestion(SuggestionType::mistake, "the", 1)};

    stage.platform.notificationCenter.post(CaptureNotifications::triggerAIQuickActions);
    loop.runUntilIdle();
    ASSERT_TRUE(typing->isAIPromptMode());
    EXPECT_TRUE(panel.isShown());
    EXPECT_THAT(panel.suggestions(), IsEmpty());
    EXPECT_TRUE(typing->isSuggestionsOverlayVisible());

    loop.advance(2.0);
    summon();  // Control+Space inside the prompt
    EXPECT_TRUE(panel.isShown());
    EXPECT_THAT(panel.suggestions(), IsEmpty());

    stage.platform.notificationCenter.post(CaptureNotifications::cancelAIPrompt);
    loop.runUntilIdle();
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(typing->isSuggestionsOverlayVisible());
    EXPECT_FALSE(typing->isAIPromptMode());
}

// The prompt holds every key while its card shows: a card hidden some other
// way (the focus moved) takes the prompt with it, once, or the field would
// never get a key again.
TEST_F(SuggestionDisplayTest, ThePromptEndsWithItsCard)
{
    NotificationCenter& center = stage.platform.notificationCenter;
    int cancels = 0;
    const auto token = center.addObserver(CaptureNotifications::cancelAIPrompt, nullptr,
                                          [&](const Notification&) { ++cancels; });
    typed("teh");
    center.post(CaptureNotifications::triggerAIQuickActions);
    loop.runUntilIdle();
    ASSERT_TRUE(typing->isAIPromptMode());

    display->hideOverlayPanelImmediately();
    loop.runUntilIdle();
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(typing->isAIPromptMode());
    EXPECT_EQ(cancels, 1);

    // Hiding chips cancels nothing.
    summon();
    display->hideOverlayPanelImmediately();
    loop.runUntilIdle();
    EXPECT_EQ(cancels, 1);
    center.removeObserver(token);
}

TEST_F(SuggestionDisplayTest, WithoutAFocusedFieldTheAIPromptOpensAtTheCentreOfTheMainScreen)
{
    // An application with no window has no focused element.
    desktop.addApplication("com.example.agent", "Agent").activate();
    loop.runUntilIdle();
    display->showPanelForAIPrompt();
    const auto screen = desktop.screens().mainScreen();
    ASSERT_TRUE(screen);
    const double primaryHeight = desktop.screens().screens().front().frame.height();
    const Rect& visible = screen->visibleFrame;
    ASSERT_TRUE(panel.lastCaret());
    const Rect anchor = *panel.lastCaret();
    EXPECT_DOUBLE_EQ(anchor.x() + 5, visible.x() + visible.width() / 2);
    // Accessibility coordinates: measured down from the top of the primary screen.
    EXPECT_DOUBLE_EQ(anchor.y() + 10, primaryHeight - (visible.y() + visible.height() / 2));
    EXPECT_EQ(anchor.size, Size(10, 20));
}

}  // namespace
}  // namespace qm::test
