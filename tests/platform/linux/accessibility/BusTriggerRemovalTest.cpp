#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "capture/HostTriggerRemover.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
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

// "héllo 👍 //note": the trigger at UTF-16 offset 9.
const std::string emojiLine = "h\u00e9llo \U0001F44D //note";
const std::string withoutTrigger = "h\u00e9llo \U0001F44D ";

struct LateSelectionCase {
    int lagMs;
    // Whether the lag still lets the selection be confirmed in time.
    bool removable;
};

// A browser's text area: its text has no editable-text interface, and a
// selection set over the bus takes effect some milliseconds late. Taking a
// trigger out never deletes more than the trigger: the trigger goes, or
// nothing does.
class BusTriggerRemovalTest : public ::testing::TestWithParam<LateSelectionCase> {};

TEST_P(BusTriggerRemovalTest, ALateSelectionNeverLetsDeleteKeysTakeThePersonsText)
{
    AccessibilityBusSession& session = AccessibilityBusSession::shared();
    TextFieldApp app(TextFieldApp::Toolkit::qt);
    const auto accessibility = session.makeAccessibility();
    StandInDesktop standIn(session.loop);
    XTestDeletePoster poster;
    HostTriggerRemover remover(*accessibility, standIn.workspace(), poster);

    app.command("lag browser " + std::to_string(GetParam().lagMs));
    app.command("text browser " + emojiLine);
    app.command("focus browser");
    // The removal starts once the focus is known, as after a typed trigger.
    ASSERT_TRUE(pumpQtUntil(
        [&] {
            AXValue focused;
            AXValue title;
            return accessibility->systemWideElement().copyAttributeValue(AXAttribute::focusedUIElement,
                                                                         focused) == AXError::success &&
                   focused.asElement() &&
                   focused.asElement()->copyAttributeValue(AXAttribute::title, title) == AXError::success &&
                   title.asString() == "browser";
        },
        std::chrono::seconds(5)));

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
                                           LateSelectionCase{400, false}),
                         [](const auto& info) { return "Lag" + std::to_string(info.param.lagMs) + "ms"; });

}  // namespace
}  // namespace qm::test
