/*
 * Tests QtWindowFade on a simulated clock and main loop, so a fade's end and its completion fall
 * at an exact loop time, not at wall time. Each test builds a fade over the fixture's plain
 * window, starts one or more fades, and advances the loop in steps. It then checks the completions
 * gathered in ended against the window's opacity and visibility. A newer fade may start while an
 * older one is still scheduled, so several tests look at which fade's end changes the window.
 */
#include "platform/qt/display/QtWindowFade.h"

#include <memory>
#include <vector>

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "support/QtTestApplication.h"

namespace qm {
namespace {

// A plain window faded on the manual loop: the fade's end is the loop's time.
class QtWindowFadeTest : public ::testing::Test {
protected:
    QApplication& application = test::qtApplication();
    // The clock starts at zero and moves only when loop.advance is called.
    SimClock clock{0};
    SimMainLoop loop{clock};
    QWidget window;
    // Each completion pushes its own number here, so order and count of completions can be
    // compared at once.
    std::vector<int> ended;
};

TEST_F(QtWindowFadeTest, ReachesItsTargetAtTheLoopsTimeAndThenRunsItsCompletion)
{
    QtWindowFade fade(window, loop);
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 0);

    fade.animate(1.0, 0.15, [&] { ended.push_back(1); });
    // alpha() reports the target as soon as the fade starts, before the loop advances.
    EXPECT_DOUBLE_EQ(fade.alpha(), 1.0);
    loop.advance(0.1);
    EXPECT_TRUE(ended.empty());
    loop.advance(0.05);
    EXPECT_EQ(ended, std::vector<int>{1});
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
}

// A newer fade owns the opacity; the older one only reports its end.
TEST_F(QtWindowFadeTest, ANewerFadeKeepsTheOpacityWhenTheOlderOneEnds)
{
    QtWindowFade fade(window, loop);
    fade.animate(1.0, 0.1, nullptr);
    loop.advance(0.1);
    // This fade-out starts at time 0.1 and would end at 0.3.
    fade.animate(0.0, 0.2, [&] { ended.push_back(1); });
    loop.advance(0.1);
    // Started at 0.2 with duration 0.3, this fade-in ends at 0.5.
    fade.animate(1.0, 0.3, [&] { ended.push_back(2); });
    loop.advance(0.1);  // the fade-out's end
    // At 0.3 the fade-out's completion has run, yet alpha and opacity stay at the newer fade's
    // target of 1.0.
    EXPECT_EQ(ended, std::vector<int>{1});
    EXPECT_DOUBLE_EQ(fade.alpha(), 1.0);
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
    // Reaching 0.5 ends the fade-in, so both completions have now run in start order.
    loop.advance(0.2);
    EXPECT_EQ(ended, (std::vector<int>{1, 2}));
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
}

TEST_F(QtWindowFadeTest, SettingTheAlphaStopsARunningFadeButStillRunsItsCompletion)
{
    QtWindowFade fade(window, loop);
    fade.animate(1.0, 0.2, [&] { ended.push_back(1); });
    // set() stops the fade; once the loop passes the fade's end at 0.2 its completion has run and
    // the opacity has not moved off 0.4.
    fade.set(0.4);
    EXPECT_DOUBLE_EQ(fade.alpha(), 0.4);
    EXPECT_NEAR(window.windowOpacity(), 0.4, 0.01);
    loop.advance(0.2);
    EXPECT_EQ(ended, std::vector<int>{1});
    EXPECT_NEAR(window.windowOpacity(), 0.4, 0.01);
}

TEST_F(QtWindowFadeTest, AFadeOutHidesTheWindowAtItsEndUnlessAFadeInCameBetween)
{
    QtWindowFade fade(window, loop);
    window.show();
    fade.fadeIn(0.15);
    loop.advance(0.15);

    fade.fadeOutAndHide(0.1);
    loop.advance(0.05);
    // The fade-in starts halfway through the fade-out, so when the fade-out's end comes 0.05 later
    // the window must stay shown.
    fade.fadeIn(0.15);
    loop.advance(0.1);  // the fade-out's end
    EXPECT_TRUE(window.isVisible());
    EXPECT_DOUBLE_EQ(fade.alpha(), 1.0);

    // With no fade-in in between, this fade-out hides the window exactly at its end 0.1 later.
    fade.fadeOutAndHide(0.1);
    loop.advance(0.05);
    EXPECT_TRUE(window.isVisible());
    loop.advance(0.05);
    EXPECT_FALSE(window.isVisible());
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 0.0);
}

TEST_F(QtWindowFadeTest, AWindowThatIsOutAlreadyIsHiddenAtOnceAndAFullOneIsNotFadedInAgain)
{
    QtWindowFade fade(window, loop);
    window.show();
    // The new fade starts at opacity 0, so the window is already out and is hidden at once.
    fade.fadeOutAndHide(0.1);
    EXPECT_FALSE(window.isVisible());

    window.show();
    fade.set(1.0);
    fade.fadeIn(0.15);
    // With alpha already 1.0, fadeIn puts nothing on the loop.
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(QtWindowFadeTest, AFadeGoneBeforeItsEndRunsNothing)
{
    auto fade = std::make_unique<QtWindowFade>(window, loop);
    fade->animate(1.0, 0.1, [&] { ended.push_back(1); });
    // Destroying the fade before its end at 0.1 must leave its scheduled completion unrun.
    fade.reset();
    loop.advance(0.2);
    EXPECT_TRUE(ended.empty());
}

}  // namespace
}  // namespace qm
