#pragma once

namespace qm {

// The faces that share the one popup at the caret (the capture, the HUD,
// the chips and the AI card), and which of them drew it last: a face whose
// time is up hides only its own popup, never one drawn since by another.
class CaretPopupOwners {
public:
    // A token for a new face.
    int join() { return ++faces_; }
    void drawn(int face) { shown_ = face; }
    // Whether a hide from `face` takes the popup down (then nobody owns it).
    bool hides(int face)
    {
        if (shown_ != face) {
            return false;
        }
        shown_ = 0;
        return true;
    }
    void hidden() { shown_ = 0; }

private:
    int faces_ = 0;
    int shown_ = 0;  // 0: nothing drawn
};

}  // namespace qm
