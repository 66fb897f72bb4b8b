#pragma once

#include <cstdint>

class QWidget;

namespace qm {

// The keyboard of a window that bypasses the window manager (a panel mapped
// at once, with no round trip through the manager): the window takes the
// keyboard itself and, when it goes, gives it back to the window it took it
// from. On X11 this sets the input focus directly; elsewhere the window asks
// for the activation as any window does, and the window system gives it back.
//
// Main thread, like the window.
class QtKeyboardHandOff {
public:
    // Moves the keyboard to `window`, which is shown, and remembers where it
    // was. Taking it again while the window has it keeps the first place.
    void take(QWidget& window);
    // Takes the keyboard again for `window` after take(), in case the window
    // it was taken from took it back; never from a third window, which the
    // person went to meanwhile.
    void retake(QWidget& window);
    // Gives the keyboard back to where take() found it, if `window` still has
    // it: a window the person clicked meanwhile keeps the keyboard.
    void giveBack(const QWidget& window);
    // Whether `window` has the keyboard now, as the window system says (on
    // X11 the server itself, not the toolkit's news of it, which may lag).
    static bool holds(const QWidget& window);
    // Whether holds() asks the window system itself. Otherwise it answers from
    // the toolkit's news of it, which comes through queued events: a main
    // thread held up (a loaded machine) hears late that a window it showed
    // has the keyboard.
    static bool asksTheWindowSystem();

private:
    // The X window that had the input focus before the first take (0: none).
    std::uint32_t previous_ = 0;
};

}  // namespace qm
