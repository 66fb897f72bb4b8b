#pragma once

#include <cstdint>

#include "platform/keyboard/KeyEvent.h"

namespace qm {

class XkbKeyDecoder;

// Turns an X key code into the event the taps see: the platform's key code
// (or, for a key it has none for, the X key code above the platform's range),
// the modifier flags as they are once the key has acted, the text the key
// types, and the marks of a key this process posted. X thread only.
class X11KeyEventMaker {
public:
    explicit X11KeyEventMaker(XkbKeyDecoder& decoder) : decoder_(decoder) {}

    // `withText` false (secure input): the event carries no text.
    KeyEvent make(std::uint32_t xKeyCode, bool press, bool ours, bool withText);

private:
    XkbKeyDecoder& decoder_;
};

}  // namespace qm
