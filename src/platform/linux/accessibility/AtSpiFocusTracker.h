#pragma once

#include <chrono>
#include <cstdint>

typedef struct _AtspiAccessible AtspiAccessible;

namespace qm {

class AtSpiElementTable;

// Which element of which application has the keyboard focus, followed from
// the bus's events rather than by walking trees: the latest focus-in wins
// (GTK sends each twice, and an old application's focus-out can come after
// the new one's focus-in), a focus-out counts only for the element that has
// the focus, and the element that lost it stays the answer for a moment
// while no other has it (a passive key grab takes the focus from GTK's window
// and gives it back a few milliseconds later). Where the events say nothing (a field already focused when we
// started, Qt's window activations that bring no focus event) the active
// window is walked once for its focused element. Worker thread only.
class AtSpiFocusTracker {
public:
    explicit AtSpiFocusTracker(AtSpiElementTable& table) : table_(table) {}

    // True when the focused element changed. A focus-in from an application
    // no longer on the bus is not taken.
    bool focusChanged(AtspiAccessible* source, bool gained);
    // True when the walk of the newly active window found another focused
    // element. With `focusFollows` (the application's own focus-in is already
    // at hand) the window is only noted: the walk would be calls into an
    // application that is busy handing the focus back, for an answer the
    // focus-in gives anyway.
    bool windowActivated(AtspiAccessible* window, bool focusFollows = false);
    // One of this program's windows became active: it is taken as the
    // focused element, without walking it.
    void ownWindowActivated(AtspiAccessible* window);
    void windowDeactivated(AtspiAccessible* window);
    // An application left the bus. Where it held the focus or the active
    // window, the desktop is walked again for the active window: the one
    // beneath may have the keyboard without a word (its toolkit never heard
    // it had lost it). True when the focused element changed.
    bool applicationLeft();

    // Walks every other application for the active window and its focused element.
    void scanDesktop();

    // The focused element; walks the active window when the events named
    // none, and looks for an active window when none is known (at most every
    // quarter second). Null when nothing has the focus.
    AtspiAccessible* focused();
    // The focused element as the events left it, without a walk.
    AtspiAccessible* tracked() const;
    AtspiAccessible* activeWindow();

    // The focused descendant of `root` (itself included), or null; the walk
    // is bounded, so a huge tree (or one past `deadline`) ends it early.
    // `editableOnly`: the focused editable one, walking on below a focused
    // element that is not.
    AtspiAccessible* findFocusedIn(
        AtspiAccessible* root,
        std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max(),
        bool editableOnly = false);
    // The focused editable field of `application`, found by a walk of its
    // active window first, then its other windows, within `budget`; it
    // becomes the focused element. For an application whose window's
    // activation the bus never hears of (Qt 5's), so that neither the events
    // nor the active window's walk name its field. Null when there is none.
    AtspiAccessible* adoptFieldOf(AtspiAccessible* application, std::chrono::milliseconds budget);
    // The active window among an application's children, or null.
    AtspiAccessible* activeWindowOf(AtspiAccessible* application);

private:
    // The editable field that stays the answer over `source`'s focus-in, or
    // 0: a browser names its page's container as focused whenever a passive
    // key grab gives its window the keyboard back (around a trigger's last
    // key, and each key the program posts), often right after announcing its
    // window deactivated, while the field inside it keeps the keyboard and
    // says so in its own state.
    std::uint64_t fieldKeptFrom(AtspiAccessible* source) const;

    static constexpr auto lostFocusGrace = std::chrono::milliseconds(500);
    static constexpr auto rescanInterval = std::chrono::milliseconds(250);

    AtSpiElementTable& table_;
    std::uint64_t focused_ = 0;
    std::uint64_t lost_ = 0;
    std::chrono::steady_clock::time_point lostAt_;
    std::chrono::steady_clock::time_point scannedAt_;
    std::uint64_t activeWindow_ = 0;
};

}  // namespace qm
