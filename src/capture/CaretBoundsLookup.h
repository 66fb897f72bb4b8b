#pragma once

#include <optional>

#include "platform/display/Rect.h"

namespace qm {

class FocusedField;
class Mouse;
class Screens;

// Where the capture overlay opens: the caret of the focused field when it
// lies on a screen, else a box at the field's lower-left corner, else the
// pointer (in Accessibility coordinates). Holds no state of its own; capture
// mode asks it on the main thread, the trigger's removal hears the caret
// ahead from the field itself.
class CaretBoundsLookup {
public:
    // The flip height when no screen is attached.
    static constexpr double fallbackScreenHeight = 1080.0;

    // Every reference must outlive the lookup.
    CaretBoundsLookup(FocusedField& field, const Screens& screens, const Mouse& mouse);

    // The box to open the overlay at. `known`, a caret the removal heard
    // ahead, is taken as it is when it lies on a screen; the focused field is
    // asked otherwise.
    Rect resolve(const std::optional<Rect>& known = std::nullopt) const;
    // Whether `caret` lies on a screen.
    bool isOnScreen(const Rect& caret) const;

private:
    FocusedField& field_;
    const Screens& screens_;
    const Mouse& mouse_;
};

}  // namespace qm
