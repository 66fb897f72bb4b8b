#pragma once

#include <cstdint>
#include <optional>

#include "platform/accessibility/AXUIElement.h"
#include "platform/display/Rect.h"

namespace qm {

class Accessibility;
class Mouse;
class Screens;

// Where the capture overlay opens: the caret of the focused field, else the
// edge of the character beside the caret (fields that give no caret box),
// else a box at the field's lower-left corner, else the pointer (in Accessibility
// coordinates). Holds no state of its own; capture mode asks it on the main
// thread, the trigger's removal looks the caret up ahead on its own.
class CaretBoundsLookup {
public:
    // The longest wait for the focused element to answer the caret lookup.
    static constexpr float messagingTimeout = 0.015f;
    // The wait for a field asked again after it left a read of the caret unanswered.
    static constexpr float retryMessagingTimeout = 0.25f;
    // The flip height when no screen is attached.
    static constexpr double fallbackScreenHeight = 1080.0;

    // Every reference must outlive the lookup.
    CaretBoundsLookup(Accessibility& accessibility, const Screens& screens, const Mouse& mouse);

    // The caret where the text at `location` (UTF-16) of `element` begins, as
    // the field gives it: a caret the field is about to have, looked up ahead.
    // Any thread; nothing when the field gives no box.
    static std::optional<Rect> textBounds(const AXUIElement& element, std::int64_t location);

    // The box to open the overlay at. `known`, a caret textBounds gave, is
    // taken as it is when it lies on a screen; the focused field is asked
    // otherwise.
    Rect resolve(const std::optional<Rect>& known = std::nullopt) const;
    // Whether `caret` (from textBounds) lies on a screen.
    bool isOnScreen(const Rect& caret) const;

private:
    Accessibility& accessibility_;
    const Screens& screens_;
    const Mouse& mouse_;
};

}  // namespace qm
