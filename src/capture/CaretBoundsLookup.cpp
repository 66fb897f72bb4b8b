#include "capture/CaretBoundsLookup.h"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/Log.h"
#include "platform/accessibility/FocusedField.h"
#include "platform/display/Mouse.h"
#include "platform/display/Screen.h"
#include "platform/display/ScreenCoordinates.h"
#include "platform/display/Screens.h"

// The field bounds every read by a short wait of its own, so that an
// application that does not answer cannot hold the overlay back, and each
// step logs how long the lookup took.

namespace qm {

namespace {

using Stopwatch = std::chrono::steady_clock;

double millisecondsSince(Stopwatch::time_point start)
{
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

bool liesOnAScreen(const Rect& accessibilityRect, const std::vector<Screen>& screens, double screenHeight)
{
    const Rect onScreen = ScreenCoordinates::accessibilityToScreen(accessibilityRect, screenHeight);
    for (const Screen& screen : screens) {
        if (onScreen.intersects(screen.frame)) {
            return true;
        }
    }
    return false;
}

double screenHeightOf(const std::vector<Screen>& screens)
{
    return screens.empty() ? CaretBoundsLookup::fallbackScreenHeight : screens.front().frame.height();
}

std::string caretLogLine(double milliseconds, const Rect& caret, double screenHeight)
{
    const bool suspicious = (caret.x() == 0 && caret.y() == 0) || caret.height() == screenHeight;
    return fmt::format("🎯 CaptureRouter: Resolved caret bounds via AXUIElement in {:.2f} ms{}: "
                       "x={:.1f}, y={:.1f}, w={:.1f}, h={:.1f}",
                       milliseconds, suspicious ? " [Electron-Failure-Pattern-Suspected]" : "", caret.x(),
                       caret.y(), caret.width(), caret.height());
}

}  // namespace

CaretBoundsLookup::CaretBoundsLookup(FocusedField& field, const Screens& screens, const Mouse& mouse)
    : field_(field), screens_(screens), mouse_(mouse)
{
}

bool CaretBoundsLookup::isOnScreen(const Rect& caret) const
{
    const std::vector<Screen> screens = screens_.screens();
    return liesOnAScreen(caret, screens, screenHeightOf(screens));
}

Rect CaretBoundsLookup::resolve(const std::optional<Rect>& known) const
{
    const auto start = Stopwatch::now();
    const std::vector<Screen> screens = screens_.screens();
    const double screenHeight = screenHeightOf(screens);
    if (known && liesOnAScreen(*known, screens, screenHeight)) {
        Log::log(caretLogLine(millisecondsSince(start), *known, screenHeight));
        return *known;
    }
    if (const auto caret = field_.caretBounds(); caret && liesOnAScreen(*caret, screens, screenHeight)) {
        Log::log(caretLogLine(millisecondsSince(start), *caret, screenHeight));
        return *caret;
    }
    if (const auto frame = field_.frame()) {
        // A caret-sized box whose bottom is the field's bottom, 10 in from its left edge.
        const Rect box(frame->x() + 10, frame->y() + frame->height() - 20, 10, 20);
        Log::log(fmt::format("🏢 CaptureRouter: Resolved bounds via element position fallback in {:.2f} ms: "
                             "x={:.1f}, y={:.1f}, w={:.1f}, h={:.1f}",
                             millisecondsSince(start), box.x(), box.y(), box.width(), box.height()));
        return box;
    }

    const Point mouse = mouse_.location();
    const Rect box(mouse.x, screenHeight - mouse.y, 10, 20);
    Log::log(fmt::format(
        "🖱️ CaptureRouter: AX caret failed or Electron matched. Falling back to mouse position in "
        "{:.2f} ms: x={:.1f}, y={:.1f}, w={:.1f}, h={:.1f}",
        millisecondsSince(start), box.x(), box.y(), box.width(), box.height()));
    return box;
}

}  // namespace qm
