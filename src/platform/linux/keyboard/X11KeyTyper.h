#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/keyboard/KeyEvent.h"

namespace qm {

class X11PostedKeyQueue;
class XkbKeyDecoder;

// Sends posted key events through XTEST, each key noted in the queue of
// posted keys so it comes back to the taps as ours. A key event holds down
// the modifier keys its flags name; text is typed character by character with
// the keys of the current layout (Shift and AltGr levels), and a character
// the layout lacks borrows a key code nobody uses, mapped to it for the
// moment, as xdotool does; the key code is given back half a second later.
//
// The keyboard's X thread only; `display` is an Xlib Display*.
class X11KeyTyper {
public:
    using Clock = std::chrono::steady_clock;

    // `deliverPending` lets the X thread take in what the server sent so far
    // (the key typed with a borrowed key code, before it is mapped again).
    X11KeyTyper(void* display, XkbKeyDecoder& decoder, X11PostedKeyQueue& posted,
                std::function<void()> deliverPending);
    // Lets go of held modifiers and gives the borrowed key code back.
    ~X11KeyTyper();
    X11KeyTyper(const X11KeyTyper&) = delete;
    X11KeyTyper& operator=(const X11KeyTyper&) = delete;

    void post(const KeyEvent& event);
    // Presses and releases `xKeyCode` with whatever modifiers are held now
    // (a press a grab took that goes to its window after all). Released at
    // once: the person's own release may have gone by already, and a key
    // left down would repeat.
    void typeAgain(std::uint32_t xKeyCode)
    {
        tapKey(xKeyCode, true);
        tapKey(xKeyCode, false);
    }

    // The person let go of `xKeyCode`, the server having handled our requests
    // before `serial` by then: if it is one of theirs let go of for our keys,
    // it is not pressed again; if it is one pressed again after their release
    // (which the server dropped, the key being up), it is let go of now.
    void personReleased(std::uint32_t xKeyCode, unsigned long serial);

    // When the borrowed key code is due back; nothing when none is lent.
    std::optional<Clock::time_point> giveBackDue() const { return giveBackAt_; }
    void giveBackSpareKey();

private:
    void tapKey(std::uint32_t xKeyCode, bool press);
    void letGoOfPersonsModifiers();
    void pressPersonsModifiersAgain();
    void typeText(std::u16string_view text);
    std::uint32_t spareKey();

    void* display_;
    XkbKeyDecoder& decoder_;
    X11PostedKeyQueue& posted_;
    std::function<void()> deliverPending_;
    std::vector<std::uint32_t> heldModifiers_;
    std::vector<std::uint32_t> personsModifiers_;
    // The person's modifiers pressed again, each with the request that did:
    // until the person's own release is heard.
    struct PressedAgain {
        std::uint32_t xKeyCode;
        unsigned long serial;
    };
    std::vector<PressedAgain> pressedAgain_;
    std::uint32_t spareKey_ = 0;
    std::optional<Clock::time_point> giveBackAt_;
};

}  // namespace qm
