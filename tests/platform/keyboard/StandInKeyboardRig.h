#pragma once

#include <string>

#include "platform/keyboard/EventTapFactory.h"
#include "platform/keyboard/SyntheticEventPoster.h"
#include "platform/sim/desktop/StandInDesktop.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"

namespace qm::test {

// The stand-in desktop's keyboard behind the seam, for KeyboardSeamContractTest:
// an editor in front with one field, typed into by the stand-in's keyboard.
class StandInKeyboardRig {
public:
    static constexpr const char* name = "StandIn";
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() {}

    StandInKeyboardRig()
        : loop_(clock_), desktop_(loop_), editor_(desktop_.addApplication("com.example.editor", "Editor")),
          window_(editor_.addWindow("Draft", Rect(0, 25, 800, 600))), field_(addField())
    {
        editor_.activate();
        field_.focus();
        loop_.runUntilIdle();
    }

    // Why the keyboard cannot run here; empty: it can.
    std::string unavailable() const { return {}; }
    EventTapFactory& keyboard() { return desktop_.eventTaps(); }
    SyntheticEventPoster& poster() { return desktop_.syntheticEvents(); }
    // A person presses and releases the key of the letter `c`.
    void type(char c) { desktop_.keyboard().type(std::string(1, c)); }
    // The field's text once it reads `expected`, or when waiting gave up.
    std::string waitForField(const std::string& expected)
    {
        (void)expected;  // every key is answered before type() or post() returns
        return field_.value();
    }

private:
    SimTextField addField()
    {
        SimTextFieldSpec spec;
        spec.kind = SimTextKind::singleLine;
        spec.frame = Rect(100, 100, 400, 22);
        return window_.addTextField(spec);
    }

    SimClock clock_;
    SimMainLoop loop_;
    StandInDesktop desktop_;
    SimApplication editor_;
    SimElement window_;
    SimTextField field_;
};

}  // namespace qm::test
