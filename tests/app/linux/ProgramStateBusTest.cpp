// The program's state on a session bus of the test's own, read as a script
// or an end-to-end test reads it, while the services it reports on change.

#include <chrono>
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "app/FocusObserver.h"
#include "app/ProgramState.h"
#include "app/linux/ProgramStateBus.h"
#include "capture/CaptureRouterController.h"
#include "capture/EventTapManager.h"
#include "support/PrivateSessionBus.h"
#include "support/ProgramStateProbe.h"
#include "support/QtTestApplication.h"
#include "support/StandInApp.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::ProgramStateProbe;

// Fixture with a private session bus, the composed app and a probe reading from that bus. Members
// are built in order, so the bus exists before the probe takes its address, and rig exists before
// app is composed from it.
class ProgramStateBusTest : public ::testing::Test {
protected:
    ~ProgramStateBusTest() override
    {
        // Stops the event tap a test may have started, and lets the loop finish the stop before
        // the members are destroyed.
        app.eventTapManager().lifecycle().stop();
        rig.platform.loop.runUntilIdle();
    }

    // Asks from another thread: the answer is made on this one, by Qt's loop.
    std::optional<ProgramStateProbe::State> ask()
    {
        // probe.read blocks until the bus answers, but the answer is made on this thread by Qt's
        // loop. The read therefore runs on another thread while this one pumps Qt, polling the
        // future without waiting, for up to 10 seconds. A failed read is nullopt, and probe.last()
        // tells why.
        auto answer = std::async(std::launch::async, [this] { return probe.read(); });
        test::pumpQtUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 10s);
        return answer.get();
    }

    test::PrivateSessionBus bus;
    test::StandInApp rig;
    AppComposition& app = rig.compose(rig.bundle(), test::StandInApp::quietOptions());
    ProgramStateProbe probe{bus.address()};
};

TEST_F(ProgramStateBusTest, AnswersWithWhatTheLiveServicesHoldAtEachCall)
{
    // Held in an optional so the test can drop the published object and publish it again.
    std::optional<ProgramStateBus> published;
    StatusMenuTraffic menuTraffic;
    // statusMenu captures menuTraffic by reference, so each call reports its value at that moment.
    // The later assignment shows in the next answer without publishing again.
    published.emplace(bus.connect(),
                      ProgramState(app, {.name = "x11",
                                         .accessibilityBus = true,
                                         .statusMenu = [&menuTraffic] { return menuTraffic; }}));

    auto state = ask();
    ASSERT_TRUE(state) << probe.last();
    // Before anything runs, the answer reports no tap, no front application, no capture, no
    // windows and no input method.
    EXPECT_EQ(*state, nlohmann::json::parse(R"({"desktop": "x11", "accessibilityBus": true,
        "keyboardTap": false, "secureInput": false, "frontmostApplication": null,
        "capture": {"triggerTyped": false, "opening": false, "open": false, "target": null, "line": "",
                    "keysHeld": 0},
        "windows": [], "activeWindow": null, "statusMenu": {"given": 0, "chosen": 0},
        "suggestions": {"shown": false, "chips": 0, "titles": [], "aiPrompt": false,
            "card": {"open": false, "promptCharacters": 0, "generating": false, "answerCharacters": 0,
                     "failed": false}},
        "inputMethod": null})"));

    SimApplication notes = rig.platform.desktop.addApplication("com.example.notes", "Notes");
    notes.activate();
    // The focus observer is told of the activation directly.
    app.focusObserver().workspaceAppActivated(notes.runningApplication());
    app.eventTapManager().lifecycle().start();
    // Waits for the tap before asking, so the answer can report it running.
    ASSERT_TRUE(rig.waitForTap());
    state = ask();
    ASSERT_TRUE(state) << probe.last();
    EXPECT_TRUE(test::programState::tapRuns(*state)) << *state;
    EXPECT_TRUE(test::programState::frontmost("com.example.notes")(*state)) << *state;

    menuTraffic = {.given = 3, .chosen = 1};
    state = ask();
    ASSERT_TRUE(state) << probe.last();
    EXPECT_EQ(state->at("statusMenu"), nlohmann::json::parse(R"({"given": 3, "chosen": 1})"));

    CaptureRouterController& router = app.captureRouter();
    // Opening capture mode for "note" and setting its line shows in the capture object, with the
    // target's name and the line.
    router.enterCaptureModeUI(app.targets().target("note"));
    rig.platform.loop.runUntilIdle();
    router.captureMode().setMessageInput("buy milk");
    state = ask();
    ASSERT_TRUE(state) << probe.last();
    EXPECT_EQ(
        state->at("capture"),
        nlohmann::json::parse(R"({"triggerTyped": false, "opening": false, "open": true, "target": "note",
                                    "line": "buy milk", "keysHeld": 0})"));

    router.captureMode().cancel();
    rig.platform.loop.runUntilIdle();
    state = ask();
    ASSERT_TRUE(state) << probe.last();
    EXPECT_TRUE(test::programState::noCapture(*state)) << *state;
    EXPECT_EQ(state->at("capture").at("target"), nullptr) << *state;

    // Gone with the object: nobody answers, and the name is free again.
    published.reset();
    // With the object destroyed, no answer comes back. Emplacing again on a new connection then
    // answers, which shows the name was released.
    EXPECT_FALSE(ask()) << probe.last();
    published.emplace(bus.connect(), ProgramState(app, {.name = "stand-in"}));
    state = ask();
    ASSERT_TRUE(state) << probe.last();
    EXPECT_EQ(state->at("desktop"), "stand-in");
}

}  // namespace
}  // namespace qm
