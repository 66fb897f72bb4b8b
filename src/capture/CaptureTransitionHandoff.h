#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/display/Rect.h"
#include "targets/CaptureTarget.h"

namespace qm {

// What the trigger transition hands to the main thread's side of a capture.
// Every call is on the main thread, and only while the transition lives.
class CaptureTransitionHandoff {
public:
    // The removal found where the caret will be: the overlay may show there
    // ahead of its capture, for the transition `generation`, still current.
    virtual void presentOverlay(const std::shared_ptr<CaptureTarget>& target, const Rect& caret,
                                std::uint64_t generation) = 0;
    // The removal is over (whatever it managed): capture mode opens for
    // `target`, at the caret looked up ahead if there is one.
    virtual void openCapture(const std::shared_ptr<CaptureTarget>& target,
                             const std::optional<Rect>& caret) = 0;
    // The transition `generation` opens no capture: an overlay shown for it goes.
    virtual void withdrawOverlay(std::uint64_t generation) = 0;
    // Keys were kept for the overlay while a capture opened.
    virtual void applyKeyBacklog() = 0;
    // A key was typed in another window than the one the capture was opening
    // for: what was opening gives way.
    virtual void focusMoved() = 0;

protected:
    ~CaptureTransitionHandoff() = default;
};

}  // namespace qm
