#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/linux/gnome/IBusHUDWindow.h"
#include "base/Text.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"

namespace qm {
namespace {

// The HUD's message at the caret carries the character of the symbol the HUD
// window draws on other desktops: a failure never shows a tick.
TEST(IBusHUDWindowTest, TheMessageShowsTheSymbolOfItsKind)
{
    struct Case {
        const char* message;
        std::optional<std::string> symbol;
        const char* shown;
    };
    const Case cases[] = {
        {"Saved to Inbox", "checkmark.circle.fill", "\u2713 Saved to Inbox"},
        {"Could not reach Slack", "exclamationmark.triangle.fill", "\u26A0\uFE0F Could not reach Slack"},
        {"No target", "xmark.octagon", "\u2715 No target"},
        // Without a symbol given, the message's words choose one, as on other desktops.
        {"Copied to clipboard", std::nullopt, "\U0001F4CB Copied to clipboard"},
        {"Suggestions off", std::nullopt, "\U0001F507 Suggestions off"},
        {"Timer done", "timer", "\u23F1\uFE0F Timer done"},
        // A symbol of no known kind: the message alone.
        {"Hello", "sparkles", "Hello"},
    };
    SimClock clock;
    SimMainLoop loop{clock};
    std::vector<std::optional<IBusCaretPopup>> popups;
    IBusHUDWindow hud(loop, [&](std::optional<IBusCaretPopup> popup) { popups.push_back(std::move(popup)); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        hud.setContent(HUDView{.message = c.message, .customSystemImage = c.symbol});
        hud.orderFront();
        ASSERT_FALSE(popups.empty());
        ASSERT_TRUE(popups.back());
        EXPECT_EQ(text::toUtf8(popups.back()->line), c.shown);
        EXPECT_TRUE(popups.back()->rows.empty());
        hud.orderOut();
        EXPECT_FALSE(popups.back());
    }
}

}  // namespace
}  // namespace qm
