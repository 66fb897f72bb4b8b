#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/keyboard/SwallowableKeys.h"
#include "platform/linux/keyboard/X11KeyGrabs.h"

namespace qm {

class XkbKeyDecoder;

// Which keys the keyboard holds back with passive grabs (X11KeyGrabs): the
// keys the capture road said it may swallow next (SwallowableKeys), as X key
// codes with the modifiers they are swallowed with (the digits with the pick
// modifiers, the shortcuts with Super, the rest, the caret keys of the AI
// prompt among them, alone or with Shift or AltGr),
// and the lock modifiers in effect; nothing while secure input is on.
// Every other key goes straight to its window. The set is rebuilt only when
// the road's reasons, secure input, the locks or the keymap change, so the
// key path pays one comparison for the ordinary key. X thread only.
class X11GrabPolicy {
public:
    X11GrabPolicy(void* display, unsigned long rootWindow, const XkbKeyDecoder& decoder);

    // Grabs what `keys` names (nothing when `secure`), unless that is already so.
    // True when it changed whether any grab freezes the keyboard.
    bool apply(SwallowableKeys keys, bool secure);
    void setLocks(unsigned int locks);
    // The keymap changed: the typing keys are read again when next needed.
    void keymapChanged() { typingKeysStale_ = true; }
    void removeAll();
    // See X11KeyGrabs::letThrough.
    void letThrough(std::uint32_t xKeyCode, unsigned int state, const std::function<void()>& type)
    {
        grabs_.letThrough(xKeyCode, state, type);
    }

    const X11KeyGrabs& grabs() const { return grabs_; }

private:
    bool rebuild();

    X11KeyGrabs grabs_;
    const XkbKeyDecoder& decoder_;
    std::vector<std::uint32_t> typingKeys_;
    bool typingKeysStale_ = true;
    std::vector<X11KeyGrabs::Grab> wanted_;
    std::uint8_t reasons_ = 0;
    EventFlags pickModifiers_ = 0;
    bool secure_ = false;
    unsigned int locks_ = 0;
};

}  // namespace qm
