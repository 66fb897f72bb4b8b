/*
 * Drives a ContextTransitionDetector over a simulated desktop whose clock moves only when the test
 * advances the main loop, and records every (application, title, idle resume) triple it reports.
 * The first fixture covers the polling path. An activation reports the application's name at once,
 * and a later tick reads the front window's title through Accessibility. The second fixture turns
 * on announced window titles before any detector exists, so titles arrive with the announcements
 * and no timer is left scheduled. Both fixtures check that a destroyed detector reports nothing
 * more.
 */
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>

#include "base/Log.h"
#include "knowledge/ContextTransitionDetector.h"
#include "platform/notifications/UserInfo.h"
#include "platform/runtime/Timer.h"
#include "platform/sim/accessibility/SimElement.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "platform/sim/workspace/SimApplication.h"
#include "platform/workspace/Workspace.h"

namespace qm::test {
namespace {

using Transition = std::tuple<std::string, std::string, bool>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An editor and a mail application on the stand-in desktop, nothing in front.
struct TwoApplicationDesktop {
    // Declaration order is construction order. The loop needs the clock, the desktop needs the
    // loop, and the windows need their applications, so reordering these members breaks
    // construction.
    SimClock clock;
    SimMainLoop loop{clock};
    StandInDesktop desktop{loop};
    SimApplication editor = desktop.addApplication("com.example.editor", "Editor");
    SimElement editorWindow = editor.addWindow("atlas — main.cpp");
    SimApplication mail = desktop.addApplication("com.example.mail", "Mail");
    SimElement mailWindow = mail.addWindow("Inbox");
};

// TwoApplicationDesktop is a base, so the desktop, loop and clock exist before the detector member
// below is built from them.
class ContextTransitionDetectorTest : public ::testing::Test, protected TwoApplicationDesktop {
protected:
    ContextTransitionDetectorTest()
    {
        // Set in the constructor so that even the first activation of a test is captured, each
        // report becoming one Transition in seen.
        detector.setOnContextTransition([this](const std::string& app, const std::string& title, bool idle) {
            seen.emplace_back(app, title, idle);
        });
    }

    ContextTransitionDetector detector{desktop.workspace(), desktop.accessibility(), loop, clock};
    std::vector<Transition> seen;
};

TEST_F(ContextTransitionDetectorTest, SwitchReportsTheNameAtOnceAndTheTitleAtTheNextTick)
{
    // Started before the activation so the log line written at the first report is caught.
    Log::Capture log;
    editor.activate();
    // runUntilIdle handles the activation without moving the clock, so the name-only report comes
    // before any poll tick.
    loop.runUntilIdle();
    EXPECT_THAT(seen, ElementsAre(Transition{"com.example.editor", "Editor", false}));
    EXPECT_TRUE(log.contains(
        "⚡ Context Transition Detected: App=com.example.editor, Title=Editor, IdleResume=false"));

    // One poll interval later the tick reads the window title, which differs from "Editor" and so
    // is a second transition.
    loop.advance(ContextTransitionDetector::pollInterval);
    EXPECT_THAT(seen, ElementsAre(Transition{"com.example.editor", "Editor", false},
                                  Transition{"com.example.editor", "atlas — main.cpp", false}));

    // Unchanged: nothing; a new title within the same application: the next tick.
    loop.advance(10);
    EXPECT_EQ(seen.size(), 2u);
    editorWindow.setTitle("atlas — notes.md");
    loop.advance(ContextTransitionDetector::pollInterval);
    EXPECT_EQ(seen.back(), (Transition{"com.example.editor", "atlas — notes.md", false}));
    EXPECT_EQ(seen.size(), 3u);

    // A switch of application starts again from the name, and its window title follows at the next
    // tick.
    mail.activate();
    loop.advance(ContextTransitionDetector::pollInterval);
    EXPECT_THAT(std::vector(seen.begin() + 3, seen.end()),
                ElementsAre(Transition{"com.example.mail", "Mail", false},
                            Transition{"com.example.mail", "Inbox", false}));
}

TEST_F(ContextTransitionDetectorTest, FirstTickReportsTheFrontmostApplication)
{
    editor.activate();
    seen.clear();
    loop.runUntilIdle();
    // Cleared again once the loop has settled, so nothing the fixture's own detector reported is
    // left; that detector keeps writing to seen, which is why freshSeen is separate.
    seen.clear();
    ContextTransitionDetector fresh{desktop.workspace(), desktop.accessibility(), loop, clock};
    std::vector<Transition> freshSeen;
    fresh.setOnContextTransition([&](const std::string& app, const std::string& title, bool idle) {
        freshSeen.emplace_back(app, title, idle);
    });
    // A detector created with the editor already in front reports its window title at its first
    // tick, with no name-only report before it.
    loop.advance(ContextTransitionDetector::pollInterval);
    EXPECT_THAT(freshSeen, ElementsAre(Transition{"com.example.editor", "atlas — main.cpp", false}));
}

TEST_F(ContextTransitionDetectorTest, WithoutAccessibilityTitlesAreEmpty)
{
    // Without trust the tick reads an empty title. That title is reported once, as a change from
    // "Editor", and the rename after it stays invisible, so three more intervals add nothing.
    desktop.trust().setTrusted(false);
    editor.activate();
    loop.advance(ContextTransitionDetector::pollInterval);
    editorWindow.setTitle("another title");
    loop.advance(3 * ContextTransitionDetector::pollInterval);
    EXPECT_THAT(seen, ElementsAre(Transition{"com.example.editor", "Editor", false},
                                  Transition{"com.example.editor", "", false}));
}

TEST_F(ContextTransitionDetectorTest, IdleResumeAfterMoreThanTenMinutes)
{
    // Its window is titled like the application, so the poll adds nothing.
    auto calc = desktop.addApplication("com.example.calc", "Calc");
    calc.addWindow("Calc");
    // Posts the workspace's activation notification by hand for calc, which is already in front,
    // so the detector sees an activation with no change of application.
    const auto activateAgain = [&] {
        // The activation of the application already in front, delivered again.
        desktop.workspace().notificationCenter().post(
            std::string(Workspace::didActivateApplicationNotification), nullptr,
            UserInfo{{std::string(Workspace::applicationUserInfoKey),
                      UserInfo::Value::opaque(calc.runningApplication())}});
    };

    calc.activate();
    loop.runUntilIdle();
    // Exactly idleThreshold elapses, so the mail activation below is not an idle resume: the gap
    // must exceed the threshold.
    loop.advance(ContextTransitionDetector::idleThreshold);
    mail.activate();
    loop.runUntilIdle();
    // runUntilIdle leaves the clock alone, so no tick runs while mail is in front and its "Inbox"
    // title is never read.
    calc.activate();
    loop.runUntilIdle();
    loop.advance(ContextTransitionDetector::idleThreshold + 1);
    // More than idleThreshold after calc's last report, the same application activated again is
    // reported, flagged as an idle resume.
    activateAgain();
    loop.advance(ContextTransitionDetector::idleThreshold);
    activateAgain();  // unchanged, not idle: nothing
    loop.advance(ContextTransitionDetector::idleThreshold + 1);
    // Recorded activity restarts the idle measure, so the mail activation after another gap longer
    // than the threshold is not an idle resume.
    detector.recordActivity();
    mail.activate();
    loop.runUntilIdle();

    EXPECT_THAT(seen, ElementsAre(Transition{"com.example.calc", "Calc", false},
                                  Transition{"com.example.mail", "Mail", false},  // exactly 600 s
                                  Transition{"com.example.calc", "Calc", false},
                                  Transition{"com.example.calc", "Calc", true},
                                  Transition{"com.example.mail", "Mail", false}));
}

TEST_F(ContextTransitionDetectorTest, ApplicationsWithoutBundleIdentifierAreIgnored)
{
    auto helper = desktop.addApplication(std::nullopt, "Helper");
    helper.addWindow("helper window");
    helper.activate();
    // Neither the activation nor three ticks yield a report for an application with no bundle
    // identifier.
    loop.advance(3 * ContextTransitionDetector::pollInterval);
    EXPECT_THAT(seen, IsEmpty());
}

TEST_F(ContextTransitionDetectorTest, WithoutSubscriberTransitionsAreStillLoggedAndRemembered)
{
    // An empty function leaves the detector with no subscriber.
    detector.setOnContextTransition({});
    Log::Capture log;
    editor.activate();
    loop.advance(ContextTransitionDetector::pollInterval);
    // Two lines are logged: the name at activation and the title at the tick. The next five
    // intervals log nothing because the last context is still remembered.
    EXPECT_EQ(log.count("⚡ Context Transition Detected"), 2u);
    loop.advance(5 * ContextTransitionDetector::pollInterval);
    EXPECT_EQ(log.count("⚡ Context Transition Detected"), 2u);
}

TEST_F(ContextTransitionDetectorTest, NothingFiresAfterDestruction)
{
    {
        ContextTransitionDetector shortLived{desktop.workspace(), desktop.accessibility(), loop, clock};
        // The callback fails the test if a timer or observer of the destroyed detector still runs
        // when the editor is activated; the fixture's detector shows that the activation did fire.
        shortLived.setOnContextTransition([&](const std::string&, const std::string&, bool) { FAIL(); });
    }
    editor.activate();
    loop.advance(3 * ContextTransitionDetector::pollInterval);
    EXPECT_FALSE(seen.empty());
}

// Where the workspace announces window titles (X11), nothing runs at rest:
// titles arrive with the announcements, not through Accessibility.
class AnnouncedTitlesDetectorTest : public ::testing::Test, protected TwoApplicationDesktop {
protected:
    AnnouncedTitlesDetectorTest()
    {
        // Turned on, and a title announced, before makeDetector runs, so each test starts its
        // detector with a title already known.
        desktop.workspace().setAnnouncesWindowTitles(true);
        editor.activate();
        desktop.workspace().announceFrontmostWindowTitle("atlas — main.cpp");
        loop.runUntilIdle();
    }

    // Returned as a unique_ptr so that a test can destroy the detector at a moment it chooses.
    std::unique_ptr<ContextTransitionDetector> makeDetector()
    {
        auto detector = std::make_unique<ContextTransitionDetector>(desktop.workspace(),
                                                                    desktop.accessibility(), loop, clock);
        detector->setOnContextTransition([this](const std::string& app, const std::string& title, bool idle) {
            seen.emplace_back(app, title, idle);
        });
        return detector;
    }

    std::vector<Transition> seen;
};

TEST_F(AnnouncedTitlesDetectorTest, TakesTheWindowInFrontAtOnceAndThenSchedulesNothing)
{
    const auto detector = makeDetector();
    // The detector reports the announced title directly, without the application's name first.
    loop.advance(Timer::kMinimumInterval);
    EXPECT_THAT(seen, ElementsAre(Transition{"com.example.editor", "atlas — main.cpp", false}));
    // No poll left behind: the loop has nothing to wake for.
    EXPECT_EQ(loop.nextDueTime(), std::nullopt);
    // No due time and nothing pending means the detector left no poll timer behind.
    EXPECT_EQ(loop.pendingCount(), 0u);

    // A title that only Accessibility knows of is not polled for.
    editorWindow.setTitle("atlas — unannounced.md");
    // Five poll intervals pass, and the rename reaches no report.
    loop.advance(5 * ContextTransitionDetector::pollInterval);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(AnnouncedTitlesDetectorTest, EachAnnouncementIsTakenWithoutWaitingForATick)
{
    const auto detector = makeDetector();
    loop.advance(Timer::kMinimumInterval);
    seen.clear();

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<Transition> expected;
    };
    auto& workspace = desktop.workspace();
    // Each step clears seen, acts, and drains the loop without moving the clock, so any report
    // must come from the announcement itself.
    const std::vector<Step> steps{
        {"a rename",
         [&] { workspace.announceFrontmostWindowTitle("atlas — notes.md"); },
         {Transition{"com.example.editor", "atlas — notes.md", false}}},
        {"the same title again", [&] { workspace.announceFrontmostWindowTitle("atlas — notes.md"); }, {}},
        {"another application, then its window's title",
         [&] {
             // The activation reports mail's name, and the announcement right after it reports the
             // window title, with no tick between them.
             mail.activate();
             loop.runUntilIdle();
             workspace.announceFrontmostWindowTitle("Inbox");
         },
         {Transition{"com.example.mail", "Mail", false}, Transition{"com.example.mail", "Inbox", false}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        seen.clear();
        step.act();
        loop.runUntilIdle();  // the clock stands still
        EXPECT_EQ(seen, step.expected);
    }

    // As with the poll: a new title after more than ten minutes is an idle
    // resume; the same one seen again is nothing.
    loop.advance(ContextTransitionDetector::idleThreshold + 1);
    seen.clear();
    workspace.announceFrontmostWindowTitle("Inbox");
    // After the gap the repeated "Inbox" adds nothing, while "Sent", a real change, is reported
    // with the idle flag set.
    workspace.announceFrontmostWindowTitle("Sent");
    loop.runUntilIdle();
    EXPECT_THAT(seen, ElementsAre(Transition{"com.example.mail", "Sent", true}));
}

TEST_F(AnnouncedTitlesDetectorTest, NothingIsTakenAfterDestruction)
{
    auto detector = makeDetector();
    detector.reset();
    desktop.workspace().announceFrontmostWindowTitle("atlas — after.md");
    // Advancing a poll interval also shows that no timer of the destroyed detector fires.
    loop.advance(ContextTransitionDetector::pollInterval);
    EXPECT_THAT(seen, IsEmpty());
}

}  // namespace
}  // namespace qm::test
