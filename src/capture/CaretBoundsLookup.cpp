#include "capture/CaretBoundsLookup.h"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/Log.h"
#include "capture/CaretBoxAtCorner.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/display/Mouse.h"
#include "platform/display/Screen.h"
#include "platform/display/ScreenCoordinates.h"
#include "platform/display/Screens.h"

// Every step is bounded by a short messaging timeout so that an application
// that does not answer cannot hold the overlay back, and each step logs how
// long the lookup took.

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

// Whether any read of a lookup went unanswered in time.
struct Unanswered {
    bool any = false;
    AXError note(AXError error)
    {
        any = any || error == AXError::cannotComplete;
        return error;
    }
};

std::optional<Rect> boundsOf(const AXUIElement& element, const AXValue& range, Unanswered& unanswered)
{
    AXValue bounds;
    if (unanswered.note(element.copyParameterizedAttributeValue(AXAttribute::boundsForRange, range,
                                                                bounds)) != AXError::success) {
        return std::nullopt;
    }
    const auto rect = bounds.asRect();
    if (!rect || (rect->width() == 0 && rect->height() == 0)) {
        return std::nullopt;
    }
    return rect;
}

// Some fields (a browser's editable element) give no box for a caret but do
// for the characters beside it: the right edge of the one before, else the
// left edge of the one after (either may be a surrogate pair).
std::optional<Rect> caretBesideCharacters(const AXUIElement& element, std::int64_t caret,
                                          Unanswered& unanswered)
{
    for (const std::int64_t units : {1, 2}) {
        if (caret >= units) {
            if (const auto before = boundsOf(element, AXValue::range({caret - units, units}), unanswered)) {
                return Rect(before->maxX(), before->y(), 0, before->height());
            }
        }
    }
    for (const std::int64_t units : {1, 2}) {
        if (const auto after = boundsOf(element, AXValue::range({caret, units}), unanswered)) {
            return Rect(after->x(), after->y(), 0, after->height());
        }
    }
    return std::nullopt;
}

std::optional<Rect> caretAt(const AXUIElement& element, const AXTextRange& range, Unanswered& unanswered)
{
    if (const auto rect = boundsOf(element, AXValue::range(range), unanswered)) {
        return rect;
    }
    return range.length == 0 ? caretBesideCharacters(element, range.location, unanswered) : std::nullopt;
}

std::optional<Rect> caretFromTextRange(const AXUIElement& element, const std::vector<Screen>& screens,
                                       double screenHeight, Unanswered& unanswered)
{
    AXValue selected;
    if (unanswered.note(element.copyAttributeValue(AXAttribute::selectedTextRange, selected)) !=
        AXError::success) {
        return std::nullopt;
    }
    const auto range = selected.asRange();
    if (!range) {
        return std::nullopt;
    }
    const auto rect = caretAt(element, *range, unanswered);
    if (!rect || !liesOnAScreen(*rect, screens, screenHeight)) {
        return std::nullopt;
    }
    return rect;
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

CaretBoundsLookup::CaretBoundsLookup(Accessibility& accessibility, const Screens& screens, const Mouse& mouse)
    : accessibility_(accessibility), screens_(screens), mouse_(mouse)
{
}

std::optional<Rect> CaretBoundsLookup::textBounds(const AXUIElement& element, std::int64_t location)
{
    if (element.isNull() || location < 0) {
        return std::nullopt;
    }
    element.setMessagingTimeout(messagingTimeout);
    Unanswered unanswered;
    return caretAt(element, {location, 0}, unanswered);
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

    AXValue focused;
    const AXError focusError =
        accessibility_.systemWideElement().copyAttributeValue(AXAttribute::focusedUIElement, focused);

    std::optional<AXUIElement> element;
    if (focusError == AXError::success) {
        element = focused.asElement();
    }
    if (element && !element->isNull()) {
        element->setMessagingTimeout(messagingTimeout);
        Unanswered unanswered;
        std::optional<Rect> caret = caretFromTextRange(*element, screens, screenHeight, unanswered);
        if (!caret && unanswered.any) {
            // A field that did not answer in time (a browser under load, its
            // page laid out in another process) mostly does a moment later:
            // asked once more, with more time, before its corner is taken.
            element->setMessagingTimeout(retryMessagingTimeout);
            caret = caretFromTextRange(*element, screens, screenHeight, unanswered);
            element->setMessagingTimeout(messagingTimeout);
        }
        if (caret) {
            Log::log(caretLogLine(millisecondsSince(start), *caret, screenHeight));
            return *caret;
        }
        if (const auto box = caretBoxAtCorner(*element)) {
            Log::log(
                fmt::format("🏢 CaptureRouter: Resolved bounds via element position fallback in {:.2f} ms: "
                            "x={:.1f}, y={:.1f}, w={:.1f}, h={:.1f}",
                            millisecondsSince(start), box->x(), box->y(), box->width(), box->height()));
            return *box;
        }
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
