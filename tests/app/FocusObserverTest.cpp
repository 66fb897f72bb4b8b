#include "app/FocusObserver.h"

#include <memory>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/TypingPause.h"
#include "base/Log.h"
#include "capture/CaptureRouterController.h"
#include "capture/EventTapManager.h"
#include "platform/runtime/SerialQueue.h"
#include "suggestions/FieldMemoryEngine.h"
#include "support/StandInApp.h"

namespace qm::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kEditor = "com.example.editor";

// A field of `width` points: the capture router tells fields apart by width.
SimTextFieldSpec field(const std::string& placeholder, double width, const std::string& value = "",
                       const std::string& subrole = "")
{
    SimTextFieldSpec spec;
    spec.placeholder = placeholder;
    spec.value = value;
    spec.subrole = subrole;
    spec.frame = Rect(100, 100, width, 22);
    return spec;
}

// The composed app's focus observer on the stand-in desktop: an editor with
// two e-mail fields the capture router tells apart (their widths differ), and
// a display that writes down what it was asked to do.
class FocusObserverTest : public ::testing::Test {
protected:
    FocusObserverTest()
    {
        rig.compose(rig.bundle(), StandInApp::quietOptions());
        observer().setSuggestionDisplay(FocusObserver::SuggestionDisplay{
            .updateSuggestionsNearCaret =
                [this](const std::optional<std::string>& buffer, bool manual) {
                    display.push_back(buffer || manual ? "update with arguments" : "update");
                },
            .hideOverlayPanelImmediately = [this] { display.push_back("hide"); },
            .typingPause = nullptr,
        });
        to = window.addTextField(field("Email", 400, "jonas@example.com"));
        cc = window.addTextField(field("Email", 300, "ada@example.com"));
        editor.activate();
        to.focus();
        loop().runUntilIdle();
        observer().workspaceAppActivated(editor.runningApplication());
        settle();
        // The editor's field in use is known, as after a first click into it.
        observer().focusedElementChanged();
        display.clear();
    }

    ~FocusObserverTest() override
    {
        rig.app->eventTapManager().lifecycle().stop();
        loop().runUntilIdle();
    }

    FocusObserver& observer() { return rig.app->focusObserver(); }
    SimMainLoop& loop() { return rig.platform.loop; }
    EventTapManager& tap() { return rig.app->eventTapManager(); }

    // Lets time pass (more than the typing window), then runs what is due.
    void settle() { loop().advance(1.0); }

    // The last key was pressed `seconds` ago.
    void lastKeyAgo(double seconds)
    {
        tap().typingContext().setLastKeyPressTime(rig.platform.clock.now() - seconds);
    }

    // Every e-mail address field memory holds for the editor.
    std::vector<std::string> learned()
    {
        return rig.app->fieldMemory().getSuggestions(FieldContext::email, kEditor, std::nullopt, "");
    }

    std::string slidingBuffer()
    {
        tap().typingContext().processingQueue().sync([] {});
        return tap().typingContext().slidingBuffer();
    }

    bool tapRunning()
    {
        tap().lifecycle().start();
        return rig.waitForTap();
    }

    StandInApp rig;
    SimApplication editor = rig.platform.desktop.addApplication(kEditor, "Editor");
    SimElement window = editor.addWindow("Compose");
    SimTextField to;
    SimTextField cc;
    std::vector<std::string> display;
};

TEST_F(FocusObserverTest, TypingIsAChangeWithinAQuarterSecondOfTheLastKey)
{
    struct Case {
        const char* name;
        bool otherField;
        double sinceLastKey;
        bool learnsAndHides;
    };
    const Case cases[] = {
        {"click into another field", true, 1.0, true},
        {"tab into another field", true, 0.1, false},
        {"arrow key in the same field", false, 0.1, false},
        {"click in the same field", false, 1.0, true},
        {"just at the window's end", true, FocusObserver::typingWindow, true},
        {"a key time in the future", true, -5.0, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts in `to`, whose value is the case's own.
        const std::string value = "case" + std::to_string(++index) + "@example.com";
        lastKeyAgo(10);
        to.setValue(value);
        to.focus();
        loop().runUntilIdle();
        // What leaving the previous case's field cleared is cleared before the case types.
        tap().typingContext().processingQueue().sync([] {});
        tap().typingContext().setSlidingBuffer("typed words");
        display.clear();

        lastKeyAgo(c.sinceLastKey);
        if (c.otherField) {
            cc.focus();
        } else {
            to.select({0, 3});
        }
        loop().runUntilIdle();

        const std::vector<std::string> values = learned();
        const bool learnedTo = std::ranges::find(values, value) != values.end();
        if (c.learnsAndHides) {
            EXPECT_THAT(display, ElementsAre("hide"));
            EXPECT_EQ(slidingBuffer(), "");
            EXPECT_EQ(learnedTo, c.otherField);
        } else {
            EXPECT_THAT(display, ElementsAre("update"));
            EXPECT_EQ(slidingBuffer(), "typed words");
            EXPECT_FALSE(learnedTo);
        }
        ASSERT_TRUE(observer().lastFocusedElement());
        EXPECT_EQ(*observer().lastFocusedElement(), (c.otherField ? cc : to).axElement());
    }
}

// Each key moves the caret: a move in the field already decided on is decided
// without asking the application anything (its tree answering nothing shows
// it), but a focus change heard before it, and decided with it, is read.
TEST_F(FocusObserverTest, ACaretMoveInTheFieldInUseAsksNothingUnlessTheFocusMovedToo)
{
    lastKeyAgo(0.05);
    editor.setTreeAvailability(SimTreeAvailability::never);
    to.select({0, 3});
    loop().runUntilIdle();
    EXPECT_THAT(display, ElementsAre("update"));
    ASSERT_TRUE(observer().lastFocusedElement());
    EXPECT_EQ(*observer().lastFocusedElement(), to.axElement());

    editor.setTreeAvailability(SimTreeAvailability::ready);
    display.clear();
    lastKeyAgo(1.0);
    cc.focus();
    to.select({1, 2});
    loop().runUntilIdle();
    EXPECT_THAT(display, ElementsAre("hide"));
    ASSERT_TRUE(observer().lastFocusedElement());
    EXPECT_EQ(*observer().lastFocusedElement(), cc.axElement()) << "the focus change was not read";
}

// With the display's pause at hand, a caret move while typing in the field
// decided on restarts a wait under way where the move is heard: neither the
// main loop nor the display gets it. Every other change is decided as before.
TEST_F(FocusObserverTest, ACaretMoveWhileTypingRestartsTheWaitUnderWayWhereItIsHeard)
{
    SimClock& clock = rig.platform.clock;
    const auto pause = std::make_shared<TypingPause>(clock);
    observer().setSuggestionDisplay(FocusObserver::SuggestionDisplay{
        .updateSuggestionsNearCaret =
            [&](const std::optional<std::string>&, bool) {
                display.push_back("update");
                pause->begin();
            },
        .hideOverlayPanelImmediately = [this] { display.push_back("hide"); },
        .typingPause = pause,
    });
    const auto moveWhileTyping = [&](SimTextField& field, std::int64_t caret, double sinceLastKey) {
        loop().advance(0.1);
        lastKeyAgo(sinceLastKey);
        field.select({caret, 0});
        loop().runUntilIdle();
    };

    moveWhileTyping(to, 1, 0.05);
    EXPECT_THAT(display, ElementsAre("update")) << "no wait was under way";
    moveWhileTyping(to, 2, 0.05);
    moveWhileTyping(to, 3, 0.05);
    EXPECT_THAT(display, ElementsAre("update"));
    EXPECT_EQ(pause->end(), clock.now()) << "the wait runs on from the last move";

    moveWhileTyping(to, 4, 0.05);
    EXPECT_THAT(display, ElementsAre("update", "update")) << "the wait had ended";
    moveWhileTyping(to, 5, 1.0);
    EXPECT_THAT(display, ElementsAre("update", "update", "hide")) << "a click in the field";

    display.clear();
    lastKeyAgo(0.05);
    cc.focus();
    loop().runUntilIdle();
    EXPECT_THAT(display, ElementsAre("update")) << "typing into another field";
    moveWhileTyping(cc, 1, 0.05);
    EXPECT_THAT(display, ElementsAre("update")) << "the field now decided on";
    moveWhileTyping(to, 6, 0.05);
    EXPECT_THAT(display, ElementsAre("update", "update")) << "a move in a field not decided on";
}

TEST_F(FocusObserverTest, PointingAwayLogsTheTimeSinceTheLastKey)
{
    const Log::Capture log;
    lastKeyAgo(2.5);
    cc.focus();
    loop().runUntilIdle();
    EXPECT_TRUE(log.contains("🔍 PredictiveOverlay: Caret/Focus changed without typing (Time since last key: "
                             "2.500s). Hiding suggestions."));
}

// Focus and caret changes come many times a second while nobody types: the
// log tells of the state once, and before the first key it names no time.
TEST_F(FocusObserverTest, AChangeWithoutTypingIsLoggedOncePerLastKeyAndNamesNoTimeBeforeTheFirst)
{
    const Log::Capture log;
    tap().typingContext().setLastKeyPressTime(TypingContext::distantPast);
    for (int tick = 0; tick < 3; ++tick) {
        (tick % 2 ? to : cc).focus();
        loop().runUntilIdle();
        observer().focusedElementChanged();
    }
    EXPECT_EQ(log.count("Time since last key"), 0u) << "no time is measured from a zero date";
    // Told already when the fixture first looked at the field.
    EXPECT_EQ(log.count("Caret/Focus changed"), 0u);

    lastKeyAgo(2.5);
    for (int tick = 0; tick < 3; ++tick) {
        (tick % 2 ? to : cc).focus();
        loop().runUntilIdle();
    }
    EXPECT_EQ(log.count("Caret/Focus changed without typing (Time since last key: 2.500s)"), 1u);
    EXPECT_EQ(log.count("Caret/Focus changed"), 1u);
    EXPECT_GE(std::count(display.begin(), display.end(), "hide"), 6) << "every change still hides";
}

TEST_F(FocusObserverTest, AMenuOpenedWhileTypingOnlyRefreshesSuggestions)
{
    lastKeyAgo(0.05);
    editor.openMenu({"Reply", "Forward"}, Rect(120, 130, 160, 44));
    loop().runUntilIdle();
    EXPECT_THAT(display, ElementsAre("update"));
    EXPECT_EQ(*observer().lastFocusedElement(), to.axElement());

    // Back in the same field from the menu: nothing was left, nothing is learned.
    lastKeyAgo(1.0);
    editor.closeMenu();
    loop().runUntilIdle();
    EXPECT_THAT(display, ElementsAre("update", "hide"));
    EXPECT_THAT(learned(), IsEmpty());
}

TEST_F(FocusObserverTest, AFailedFocusReadLearnsTheLastFieldOnceAndForgetsIt)
{
    editor.setTreeAvailability(SimTreeAvailability::never);
    observer().focusedElementChanged();
    EXPECT_FALSE(observer().lastFocusedElement());
    EXPECT_THAT(display, ElementsAre("hide"));

    to.setValue("later@example.com");
    observer().focusedElementChanged();
    EXPECT_THAT(learned(), ElementsAre("jonas@example.com"));
}

TEST_F(FocusObserverTest, OnlyClassifiedFieldsWithAValueAreLearned)
{
    const SimTextField password = window.addTextField(field("", 200, "hunter2hunter2", "AXSecureTextField"));
    const SimTextField plain = window.addTextField(field("", 90, "a note"));
    const SimTextField empty = window.addTextField(field("Email", 80));
    for (const SimTextField& unlearned : {password, plain, empty}) {
        observer().learnFieldValueFromElement(unlearned.axElement());
    }
    EXPECT_THAT(learned(), IsEmpty());
    EXPECT_THAT(rig.app->fieldMemory().getSuggestions(FieldContext::unknown, kEditor, std::nullopt, ""),
                IsEmpty());
}

TEST_F(FocusObserverTest, ATriggerTypedInAFieldContinuesWhenTheFieldIsClickedAgain)
{
    const SimTextField subject = window.addTextField(field("", 500));
    const SimTextField body = window.addTextField(field("", 600));
    ASSERT_TRUE(tapRunning());
    CaptureRouterController& router = rig.app->captureRouter();

    subject.focus();
    settle();
    rig.platform.desktop.keyboard().type("//no");
    settle();
    body.focus();
    settle();
    // In the other field the same letters start nothing.
    rig.platform.desktop.keyboard().type("te ");
    settle();
    EXPECT_FALSE(router.captureMode().isCaptureModeActive());
    EXPECT_FALSE(router.triggerTransition().isCaptureTransitionThreadSafe());

    subject.focus();
    settle();
    rig.platform.desktop.keyboard().type("te ");
    EXPECT_TRUE(loop().runUntil([&] { return router.captureMode().isCaptureModeActive(); }));
}

// The person clicks into a field and types at once, while the program still
// reads the focus change (each read a call into the application, which takes
// its time under load): the keys went to the field now focused, so the change
// is typing there and a trigger typed meanwhile completes, whichever of the
// decision's reads the keys came during.
TEST_F(FocusObserverTest, KeysTypedWhileAFocusChangeIsReadBelongToTheFieldFocused)
{
    ASSERT_TRUE(tapRunning());
    CaptureRouterController& router = rig.app->captureRouter();
    // How many reads deciding a click from `to` into `cc` makes.
    int reads = 0;
    editor.setWhileAnswering([&] { ++reads; });
    cc.focus();
    loop().runUntilIdle();
    ASSERT_GT(reads, 1);

    for (int typedDuring = 1; typedDuring <= reads; ++typedDuring) {
        SCOPED_TRACE("typed while read " + std::to_string(typedDuring) + " of " + std::to_string(reads) +
                     " is answered");
        editor.setWhileAnswering(nullptr);
        to.focus();
        cc.setValue("");
        settle();
        int read = 0;
        editor.setWhileAnswering([&] {
            if (++read == typedDuring) {
                rig.platform.desktop.keyboard().type("//no");
            }
        });
        cc.focus();
        loop().runUntilIdle();
        ASSERT_GE(read, typedDuring);
        editor.setWhileAnswering(nullptr);
        rig.platform.desktop.keyboard().type("te ");
        ASSERT_TRUE(loop().runUntil([&] { return router.captureMode().isCaptureModeActive(); }))
            << cc.value();
        router.captureMode().cancel();
        loop().runUntilIdle();
    }
}

// A field its application empties after a trigger was typed into it (a chat
// box that sent its message, a form reset) no longer holds the trigger: the
// Space typed next opens no capture and reaches the field.
TEST_F(FocusObserverTest, ATriggerInAFieldItsApplicationEmptiedOpensNothing)
{
    ASSERT_TRUE(tapRunning());
    CaptureRouterController& router = rig.app->captureRouter();
    to.setValue("");
    settle();
    rig.platform.desktop.keyboard().type("hello //note");
    settle();
    to.setValue("");
    settle();
    rig.platform.desktop.keyboard().press("space");
    settle();
    EXPECT_FALSE(router.captureMode().isCaptureModeActive());
    EXPECT_FALSE(router.triggerTransition().isCaptureTransitionThreadSafe());
    EXPECT_EQ(to.value(), " ");
}

// While a trigger is taken out and its capture is open, the editor's focus and
// caret move by the program's doing: nothing is learned, parked or hidden for
// them. Once the capture is over, a move is decided again.
TEST_F(FocusObserverTest, TheEditorsMovesWhileACaptureIsOpenDecideNothing)
{
    ASSERT_TRUE(tapRunning());
    CaptureRouterController& router = rig.app->captureRouter();
    rig.platform.desktop.keyboard().type("//note ");
    ASSERT_TRUE(loop().runUntil([&] { return router.captureMode().isCaptureModeActive(); }));
    loop().runUntilIdle();
    display.clear();

    lastKeyAgo(1.0);
    cc.focus();
    loop().runUntilIdle();
    EXPECT_THAT(display, IsEmpty());
    EXPECT_THAT(learned(), IsEmpty());
    EXPECT_EQ(*observer().lastFocusedElement(), to.axElement());

    router.captureMode().cancel();
    loop().runUntilIdle();
    lastKeyAgo(1.0);
    to.focus();
    loop().runUntilIdle();
    cc.focus();
    loop().runUntilIdle();
    EXPECT_THAT(display, Contains("hide"));
    EXPECT_EQ(*observer().lastFocusedElement(), cc.axElement());
}

TEST_F(FocusObserverTest, SwitchingApplicationsLearnsTheFieldUnderItsOwnApplication)
{
    const SimApplication notes = rig.platform.desktop.addApplication("com.example.notes", "Notes");
    notes.activate();
    observer().workspaceAppActivated(notes.runningApplication());
    settle();

    EXPECT_THAT(learned(), ElementsAre("jonas@example.com"));
    EXPECT_THAT(
        rig.app->fieldMemory().getSuggestions(FieldContext::email, "com.example.notes", std::nullopt, ""),
        IsEmpty());
    EXPECT_FALSE(observer().lastFocusedElement());
    EXPECT_EQ(observer().activeRunningApp(), notes.runningApplication());
    EXPECT_EQ(observer().currentObservedPid(), notes.pid());
    // Its tree was asked for.
    EXPECT_TRUE(notes.enhancedUserInterface());

    // The editor is no longer heard.
    cc.focus();
    loop().runUntilIdle();
    EXPECT_THAT(display, IsEmpty());
}

TEST_F(FocusObserverTest, ActivatingThisProgramLeavesNoObserver)
{
    const SimApplication self = rig.platform.desktop.ownApplication();
    self.activate();
    observer().workspaceAppActivated(self.runningApplication());
    EXPECT_EQ(observer().currentObservedPid(), std::nullopt);
    cc.focus();
    loop().runUntilIdle();
    EXPECT_THAT(display, IsEmpty());
}

TEST_F(FocusObserverTest, TheStopSequenceEndsObservationAndLearnsTheFieldInUse)
{
    observer().applicationWillTerminate();
    EXPECT_EQ(observer().currentObservedPid(), std::nullopt);
    EXPECT_THAT(learned(), ElementsAre("jonas@example.com"));
    cc.focus();
    loop().runUntilIdle();
    EXPECT_THAT(display, IsEmpty());
}

}  // namespace
}  // namespace qm::test
