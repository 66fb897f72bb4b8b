#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureOverlayViewModel.h"

namespace qm {

// The capture overlay as plain text, for a desktop whose only window at the
// caret is its input method's popup: one line over rows, one row marked.
//
// The line is the command word (with the confirmed conversation), " ▸ ",
// the message with "▁" where the caret is, and the calculator's live result
// after it; or, when the target's folder setting is empty, the command word
// and the configuration error alone. The rows are the picker's rows with
// the highlighted one marked; without picker rows, the hints the overlay
// shows: the banner's title and subtitle (or "esc to undo" under a
// confirmed conversation) and the placeholder while the message is empty.
// A line break and a tab in the message show as "⏎" and "⇥"; a long message
// shows its end, after "…".
struct CaptureOverlayPopupText {
    // The most user-perceived characters of the message the line shows.
    static constexpr std::size_t maxMessageCharacters = 60;

    std::string line;
    std::vector<std::string> rows;
    std::optional<std::size_t> selectedRow;

    static CaptureOverlayPopupText make(const std::string& targetName, const CaptureOverlayViewModel& model);

    friend bool operator==(const CaptureOverlayPopupText&, const CaptureOverlayPopupText&) = default;
};

}  // namespace qm
